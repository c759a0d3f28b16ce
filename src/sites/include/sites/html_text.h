// Turning bits of a result page's HTML into what a browser shows of them.
// GBK in, GBK out; pure; any thread.
#pragma once

#include "text/text.h"

namespace quillmoss {

// Character references replaced by the characters they stand for, as a
// browser reads them in text: numeric ones (&#38; &#x26;) and every name of
// the HTML standard's list, the longest that fits (&notit; is "¬it;"), without
// ';' only where the list allows it (&copy2024 is "©2024"). &nbsp; is a
// no-break space. A character GBK lacks is kept as its GB18030 sequence. A
// name the list lacks stays as written.
Text decodeCharacterReferences(const Text& html);

// The text of an HTML fragment as one line of the result list: tags and
// comments are dropped, character references decoded, and each line break
// or tab becomes one blank. Other blanks stay as they are, ends included.
Text htmlToDisplayText(const Text& html);

// & < > as &amp; &lt; &gt;, so that the value shows as written.
Text escapeHtml(const Text& text);

}  // namespace quillmoss
