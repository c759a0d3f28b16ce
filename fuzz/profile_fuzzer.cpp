// parseProfile over fuzzed profile files. Every input must come back as a
// profile or an error, never a crash, hang or exception; a profile that is
// accepted must hold only what the checks promise, and the same text must
// always give the same answer.
#include <string>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "http/url.h"
#include "sites/profile_loader.h"
#include "text/text.h"

using namespace quillmoss;
using fuzzing::holdsNoZero;

namespace {

bool isAddress(const Text& address) {
    const SiteAddressCheck check = checkSiteAddress(address.view());
    return check.accepted() && check.address == address.bytes();
}

// A detail page's address has one filter more than the file gives: url-join.
void checkField(const RowField& field, size_t maxFilters = 16) {
    FUZZ_CHECK(field.path.size() <= 1024 && field.attribute.size() <= 1024);
    FUZZ_CHECK(field.filters.size() <= maxFilters);
    for (const FieldFilter& filter : field.filters) {
        FUZZ_CHECK(holdsNoZero(filter.argument) && holdsNoZero(filter.replacement));
        if (filter.kind == FilterKind::replace || filter.kind == FilterKind::regexCapture)
            FUZZ_CHECK(!filter.argument.empty());
    }
}

void checkAccepted(const SiteProfile& p) {
    FUZZ_CHECK(!p.id.empty() && p.id.size() <= 64 && p.id != "default");
    FUZZ_CHECK(!p.name.empty());
    FUZZ_CHECK(isAddress(p.baseAddress) && isAddress(p.cloudPlayAddress));
    FUZZ_CHECK(p.mirrors.size() <= 16);
    for (const Text& mirror : p.mirrors) FUZZ_CHECK(isAddress(mirror));
    FUZZ_CHECK(p.firstPageQuery.view().find("{keyword}") != std::string_view::npos);
    FUZZ_CHECK(p.otherPageQuery.view().find("{page}") != std::string_view::npos);
    // A page can always be read in the charset the profile names.
    FUZZ_CHECK(p.pageCharset.kind == CharsetRule::Kind::utf8WhenMarked || canDecode(p.pageCharset.charset));
    if (const auto* markers = std::get_if<MarkersExtraction>(&p.extraction)) {
        for (const Text* marker : {&markers->detailStart, &markers->detailEnd, &markers->namePattern,
                                   &markers->nameStart, &markers->nameEnd, &markers->linkPattern,
                                   &markers->linkStart, &markers->linkEnd, &markers->pagerStart,
                                   &markers->pagerEnd})
            FUZZ_CHECK(!marker->empty() && marker->size() <= 1024);
    } else {
        const auto& rows = std::get<RowsExtraction>(p.extraction);
        FUZZ_CHECK(!rows.rowPath.empty());
        for (const RowField* field : {&rows.name, &rows.details}) checkField(*field);
        checkField(rows.link, p.detailPages ? 17 : 16);
        for (const auto* field : {&rows.size, &rows.seeders, &rows.leechers, &rows.date, &rows.pager})
            if (*field) checkField(**field);
        if (p.detailPages) {
            // The detail page's address is always resolved against the page.
            FUZZ_CHECK(!rows.link.filters.empty() && rows.link.filters.back().kind == FilterKind::urlJoin);
            FUZZ_CHECK(p.detailPages->concurrency >= 1 && p.detailPages->concurrency <= kMaxDetailConcurrency);
            checkField(p.detailPages->link);
            if (p.detailPages->details) checkField(*p.detailPages->details);
        }
    }
    // Only a rows profile reads detail pages.
    if (p.detailPages) FUZZ_CHECK(std::holds_alternative<RowsExtraction>(p.extraction));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ProfileLoad load = parseProfile(text, "fuzz.toml");
    if (load.profile) {
        checkAccepted(*load.profile);
    } else {
        const std::string error = load.error.text();
        FUZZ_CHECK(error.starts_with("fuzz.toml") && !load.error.problem.empty());
    }
    const ProfileLoad again = parseProfile(text, "fuzz.toml");
    FUZZ_CHECK(again.profile.has_value() == load.profile.has_value());
    FUZZ_CHECK(again.error.text() == load.error.text());
    return 0;
}
