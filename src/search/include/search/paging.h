// How a profile numbers its pages: what "{page}" stands for, and whether its
// pages say how many there are. Pure; any thread.
#pragma once

#include <cstdint>

#include "sites/site_profile.h"
#include "text/text.h"

namespace quillmoss {

// "{page}" of the first page.
Text firstPageNumber(const SiteProfile& profile);

// The page `step` away from page `current` (1 is the first), as the list
// shows it. A profile that numbers pages as before keeps its counter as it
// was; every other numbering stops at the first page.
int32_t pageAfterStep(const SiteProfile& profile, int32_t current, int32_t step);

// "{page}" of the page `step` away from page `current`: with the numbering
// as before, `current` for the next page and `current` - 1 written as a real
// number for the previous one; otherwise the page number from 0 or 1, or the
// offset of its first result from 0 or 1.
Text otherPageNumber(const SiteProfile& profile, int32_t current, int32_t step);

// A profile file of the rows strategy without a pager: its pages say nothing
// of their count, which is known only once a page comes back empty.
bool pagesUncounted(const SiteProfile& profile);

}  // namespace quillmoss
