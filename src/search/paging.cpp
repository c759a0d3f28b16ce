/*
 * Maps the pages a user steps through, counted from 1, to the number a profile's query expects,
 * and works out the page a step lands on. Steps are clamped to 1..INT32_MAX, except in asBefore
 * numbering, which wraps around and has its own text form.
 */
#include "search/paging.h"

#include <string>
#include <variant>

namespace quillmoss {
namespace {

// int64: an offset of a page far along may pass int32's range.
int64_t numberOf(const SiteProfile& profile, int64_t page) {
    const int64_t perPage = profile.resultsPerPage;
    // With 20 results per page, page 3 gives 2 for pagesFrom0, 40 for offsetFrom0 and 41 for
    // offsetFrom1; pagesFrom1 and asBefore give 3.
    switch (profile.pageNumbering) {
        case PageNumbering::pagesFrom0: return page - 1;
        case PageNumbering::offsetFrom0: return (page - 1) * perPage;
        case PageNumbering::offsetFrom1: return (page - 1) * perPage + 1;
        case PageNumbering::asBefore:
        case PageNumbering::pagesFrom1: break;
    }
    return page;
}

Text numberText(int64_t number) { return Text(std::to_string(number)); }

}  // namespace

Text firstPageNumber(const SiteProfile& profile) { return numberText(numberOf(profile, 1)); }

int32_t pageAfterStep(const SiteProfile& profile, int32_t current, int32_t step) {
    const int64_t target = static_cast<int64_t>(current) + step;
    if (profile.pageNumbering == PageNumbering::asBefore) {
        // Two's complement: the old counter is never bounded, and must not overflow.
        return static_cast<int32_t>(static_cast<uint32_t>(current) + static_cast<uint32_t>(step));
    }
    // A step before page 1 stays on page 1: current 2 with step -5 gives 1.
    if (target < 1) return 1;
    return target > INT32_MAX ? INT32_MAX : static_cast<int32_t>(target);
}

Text otherPageNumber(const SiteProfile& profile, int32_t current, int32_t step) {
    if (profile.pageNumbering == PageNumbering::asBefore) {
        // A backward step gives current - 1, computed in double so it cannot overflow at
        // INT32_MIN; a forward step gives current itself.
        return step < 0 ? toText(static_cast<double>(current) - 1.0) : toText(current);
    }
    return numberText(numberOf(profile, pageAfterStep(profile, current, step)));
}

bool pagesUncounted(const SiteProfile& profile) {
    const auto* rows = std::get_if<RowsExtraction>(&profile.extraction);
    // True only for a rows profile with a non-empty sourceFile whose rows give neither a pager nor
    // a current-page marker, so no page count can be read from its pages.
    return rows != nullptr && !profile.sourceFile.empty() && !rows->pager && !rows->pagerCurrent;
}

}  // namespace quillmoss
