// The search and paging commands. The shell runs each on its worker, one at a
// time, and they reach the window only through session/controls.h.
#pragma once

#include <stop_token>

#include "session/search_state.h"
#include "text/text.h"

namespace quillmoss {

// Once `stop` is requested the exchange is aborted, the status box says the
// search was stopped, and the list, the state and the page counter stay as
// they were before the command.
void searchFirstPage(std::stop_token stop = {});
void showPreviousPage(std::stop_token stop = {});
void showNextPage(std::stop_token stop = {});

// Paging with a profile other than the built-in one goes by the page shown
// (the built-in profile keeps the seed layout's counter, and every press of
// its buttons runs as it comes). A press moves the page wanted at once, on
// the window thread, from the page wanted so far while `pagingPending` (a
// paging command runs or waits) and from the page shown otherwise, never
// past the first or the last page; the command then shows the page wanted
// when it runs, so a burst of presses needs only its last command. Returns
// false, and moves nothing, for the built-in profile.
bool wantPage(int32_t step, bool pagingPending);

// Where the paging buttons can go, for the chosen profile: everywhere for
// the built-in one; for others nowhere until a page of theirs is listed,
// then first and previous from any page after the first, next up to the
// last page (while the page count is unknown, from any page with results).
PagingReach pagingReach(bool pagingPending);

// After a site is chosen in the window (window thread): the status box says
// which site the next search uses, and whose results the list still holds
// when they are another site's.
void reportSiteChoice();

// The first address a search of the chosen profile tries: the index site
// named at start-up (session/run_choices.h) when one was, or else the
// profile's own address; scheme, host, optional port and path prefix,
// without a trailing slash.
Text indexSiteBase();

}  // namespace quillmoss
