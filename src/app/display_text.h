// A page's text as the window shows it. Private to the app module.
#pragma once

#include <QString>

#include "text/text.h"

namespace quillmoss {

// The text in UTF-16 with each explicit bidirectional control it holds
// (U+202A-U+202E, U+2066-U+2069) set in an isolate of its own, so that it
// reorders nothing outside itself: a name "clip" U+202E "4pm.exe" shows as
// written instead of as "clipexe.mp4", and an override left open in one
// text cannot run on into what is shown after it. The characters all stay.
QString displayString(const Text& text);

// The same for HTML, also for the controls written as numeric character
// references (&#x202E;), which the HTML reader would turn into characters.
QString displayHtml(const Text& html);

}  // namespace quillmoss
