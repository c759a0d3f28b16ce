// The search and paging commands. The shell runs each on its worker, one at a
// time, and they reach the window only through session/controls.h.
#pragma once

#include <stop_token>

#include "text/text.h"

namespace quillmoss {

// Once `stop` is requested the exchange is aborted, the status box says the
// search was stopped, and the list, the state and the page counter stay as
// they were before the command.
void searchFirstPage(std::stop_token stop = {});
void fetchFirstPage(std::stop_token stop = {});
void showPreviousPage(std::stop_token stop = {});
void showNextPage(std::stop_token stop = {});

// The index site chosen at start-up (session/site_settings.h): scheme,
// host, optional port and path prefix, without a trailing slash.
Text indexSiteBase();

}  // namespace quillmoss
