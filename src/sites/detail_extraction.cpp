#include <utility>

#include "sites/extraction.h"
#include "text/work_budget.h"

namespace quillmoss {
namespace {

// A field that selects nothing, for a detail page whose details stay the row's.
const RowField kNothing{"self::node()[false()]", {}, {}};

// The detail page as a rows page of one row, the document itself: the
// strategy's field evaluation, caps and budget serve it unchanged. The link
// stands in for the name too, so a page without a link gives no row.
RowsExtraction asOneRow(const DetailPages& detail) {
    RowsExtraction rows;
    rows.rowPath = "/";
    rows.name = detail.link;
    rows.link = detail.link;
    rows.details = detail.details ? *detail.details : kNothing;
    return rows;
}

}  // namespace

DetailPage extractDetailPage(const DetailPages& detail, const Text& page, const Text& pageAddress,
                             std::stop_token stop) {
    WorkBudget budget = WorkBudget::forPage(page.view().size(), std::move(stop));
    ParsedPage parsed = extractRows(asOneRow(detail), page, pageAddress, budget);
    DetailPage out;
    out.readInPart = parsed.readInPart;
    out.stopped = parsed.stopped;
    if (parsed.stopped || parsed.resultLinks.empty()) return out;
    out.link = parsed.resultLinks.at(1);
    if (detail.details) out.details = parsed.detailTexts.at(1);
    return out;
}

}  // namespace quillmoss
