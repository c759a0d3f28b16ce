// The actions on one result of the list. They run on the window thread.
#pragma once

#include "app/controls.h"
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

// Scheme and host of the cloud-play service, without a trailing slash.
Text cloudPlayBase();

}  // namespace quillmoss
