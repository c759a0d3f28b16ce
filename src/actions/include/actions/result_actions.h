// The actions on one result of the list. They run on the window thread.
#pragma once

#include "text/text.h"

namespace quillmoss {

void onResultRightClick();
void onResultDoubleClick();
void sendToMagnetHandler();
void copyLink();
void playOnline();
void showDetails();

// The cloud-play service chosen at start-up (session/site_settings.h):
// scheme, host, optional port and path prefix, without a trailing slash.
Text cloudPlayBase();

}  // namespace quillmoss
