// The search and paging commands. The shell runs each on its worker, one at a
// time, and they reach the window only through session/controls.h.
#pragma once

#include "text/text.h"

namespace quillmoss {

void searchFirstPage();
void fetchFirstPage();
void showPreviousPage();
void showNextPage();

// Scheme and host of the index site, without a trailing slash.
Text indexSiteBase();

}  // namespace quillmoss
