// The search and paging commands. The shell runs each on its worker, one at a
// time, and they reach the window only through session/controls.h.
#pragma once

#include "text/text.h"

namespace quillmoss {

void searchFirstPage();
void fetchFirstPage();
void showPreviousPage();
void showNextPage();

// The index site chosen at start-up (session/site_settings.h): scheme,
// host, optional port and path prefix, without a trailing slash.
Text indexSiteBase();

}  // namespace quillmoss
