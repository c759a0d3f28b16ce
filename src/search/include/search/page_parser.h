// Cutting the detail blocks, result names and magnet links out of a result
// page with the chosen site profile. The functions of a page text are pure
// and may run on any thread; the no-argument forms work on the SearchState.
#pragma once

#include "sites/extraction.h"
#include "text/text.h"

namespace quillmoss {

// Seed layout: every block between "[云端下载]" and "</pre>", trimmed, in
// page order, up to the first empty one. The blocks stay HTML.
TextArray detailBlocksOf(const Text& page);
// Seed layout: one name per match of the name pattern, exactly as it stands
// between ">" and "</a>" (possibly empty); htmlToDisplayText gives what the
// list shows.
TextArray resultNamesOf(const Text& page);
// Seed layout: one link per match of the link pattern: the href value with
// its character references decoded, so "&amp;" is the '&' the page means
// (possibly empty).
TextArray resultLinksOf(const Text& page);
// All of them, in the order above, by the chosen profile's strategy.
ParsedPage parsePage(const Text& page);

// Refill detailTexts, resultNames or resultLinks from pageText. Each takes
// searchStateMutex() itself, and not while it parses; do not hold it.
void parseDetailBlocks();
void parseResultNames();
void parseResultLinks();

}  // namespace quillmoss
