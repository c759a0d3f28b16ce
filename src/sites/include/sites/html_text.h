// Turning bits of a result page's HTML into what a browser shows of them.
// GBK in, GBK out; pure; any thread.
#pragma once

#include "text/text.h"

namespace quillmoss {

// Character references replaced by the characters they stand for: numeric
// ones (&#38; &#x26;) and named ones (at least amp, lt, gt, quot, apos, nbsp).
// A character GBK cannot hold becomes '?'; &nbsp; becomes a plain space. A
// reference that is unknown or has no ';' stays as written.
Text decodeCharacterReferences(const Text& html);

// The text of an HTML fragment as one line of the result list: tags and
// comments are dropped, character references decoded, and each line break
// or tab becomes one blank. Other blanks stay as they are, ends included.
Text htmlToDisplayText(const Text& html);

}  // namespace quillmoss
