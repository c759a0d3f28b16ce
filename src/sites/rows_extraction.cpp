#include "sites/extraction.h"

namespace quillmoss {

ParsedPage extractRows(const RowsExtraction&, const Text&, const Text&) { return {}; }

}  // namespace quillmoss
