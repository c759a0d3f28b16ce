// The search and paging commands. Each runs on the worker (app/worker.h),
// one at a time, and reaches the window only through app/controls.h.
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

// Scheme and host of the index site, without a trailing slash.
Text indexSiteBase();

}  // namespace quillmoss
