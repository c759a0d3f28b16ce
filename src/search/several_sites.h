// One keyword sent to several sites at once: each site is asked on a thread
// of its own (a few at a time), the list is made again from every answer so
// far as each one comes in, and results whose links name the same info-hash
// are one row. The status box says each site's fate. Called by the commands
// on the worker (commands.h), like the one-site search they stand beside.
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

using SiteProfiles = std::vector<std::shared_ptr<const SiteProfile>>;

// Page 1 of `keyword` on every site of `profiles`, in the menu's order.
void searchSeveralSites(const SiteProfiles& profiles, const Text& keyword, const std::stop_token& stop);

// The page wanted by the paging presses (or, run without one, `step` pages
// from the page shown) on every site whose pages have not run out; a site
// with no such page adds nothing. With the keyword of the listed search.
void showSeveralSitesPage(const SiteProfiles& profiles, int32_t step, const std::stop_token& stop);

// The id the state's listSiteId holds for a search of these sites.
std::string listIdOf(const SiteProfiles& profiles);

// Whether a search of several sites is listed and its pages may go on past
// `page` (a site's count says so, or a site without one gave results).
// Called with the state locked.
bool severalSitesGoOn(int32_t page);

}  // namespace quillmoss
