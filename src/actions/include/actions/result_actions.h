// The actions on one result of the list. They run on the window thread.
#pragma once

#include <string>

#include "session/controls.h"
#include "text/text.h"

namespace quillmoss {

void onResultRightClick();
void onResultDoubleClick();
// The menu key (or Shift+F10) in the list: the right-click's menu, opened at
// `at` (the selected row, in screen coordinates) rather than at the mouse.
void onResultMenuKey(ScreenPoint at);
void sendToMagnetHandler();
void copyLink();
void playOnline();
void showDetails();

// Where cloud-play pages are opened: the service named at start-up
// (session/run_choices.h) when one was, or else the chosen profile's
// cloud_play address (of several chosen, that of `siteId`, the site that
// listed the row, while it is still chosen); scheme, host, optional port and
// path prefix, without a trailing slash.
Text cloudPlayBase(const std::string& siteId = {});

}  // namespace quillmoss
