/*
 * Builds the address for a site's query and fetches it, trying the site's mirrors in turn.
 * siteAddresses lists the base address and then the mirrors, or only the index-site override when
 * the site is searched alone. fetchFromSite walks that list, stops at the first success and keeps
 * a FailedAttempt for each address that failed. filledQuery and shownPageQuery put the page number
 * and the encoded keyword into a profile's query template.
 */
#include "site_queries.h"

#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "search/paging.h"
#include "session/run_choices.h"
#include "text/codepage.h"
#include "text/url_encode.h"

namespace quillmoss {
namespace {

const Text kKeywordPlaceholder("{keyword}");
const Text kPagePlaceholder("{page}");

// A failure that another address of the same site may not have.
bool unreachable(const FetchOutcome& outcome) {
    // Only these failures send fetchFromSite on to the next address; any other failure ends the
    // loop, so later mirrors are not tried.
    return outcome.limit == FetchLimit::connectTimeout || outcome.failure == FetchFailure::hostNotFound ||
           outcome.failure == FetchFailure::connectionRefused || outcome.failure == FetchFailure::tlsFailure;
}

// A query that starts with '?' on an address without a path goes behind the
// root's '/': "http://host?q=" would make the query part of the host.
Text siteUrl(const Text& base, const Text& query) {
    const std::string_view address = base.view();
    const size_t scheme = address.find("://");
    const bool hasPath = address.find('/', scheme == std::string_view::npos ? 0 : scheme + 3) != std::string_view::npos;
    if (!hasPath && textLeft(query, 1) == Text("?")) return base + "/" + query;
    return base + query;
}

}  // namespace

SiteChoiceHelp indexSiteChoiceHelp() {
    return {"--" + std::string(kIndexSiteNames.option), std::string(kIndexSiteNames.variable),
            runChoices().settingsFileShown};
}

// The keyword goes in last, so a "{page}" typed into the search box stays as
// typed.
Text filledQuery(const Text& query, const SiteProfile& profile, const Text& keyword, const Text& pageNumber) {
    // Whether the keyword is encoded from UTF-8 follows the profile's keywordEncoding.
    const Text encoded = urlEncode(keyword, true, profile.keywordEncoding == KeywordEncoding::utf8);
    return replaceText(replaceText(query, kPagePlaceholder, pageNumber), kKeywordPlaceholder, encoded);
}

std::vector<Text> siteAddresses(const SiteProfile& profile, bool searchedAlone) {
    // The override applies only to a site searched alone; otherwise the list starts with
    // baseAddress, so it is never empty.
    if (std::optional<Text> named = runChoices().indexSiteOverride(); named && searchedAlone) return {std::move(*named)};
    std::vector<Text> addresses{profile.baseAddress};
    addresses.insert(addresses.end(), profile.mirrors.begin(), profile.mirrors.end());
    return addresses;
}

SiteFetch fetchFromSite(const SiteProfile& profile, const Text& query, const std::stop_token& stop,
                        bool searchedAlone) {
    SiteFetch fetched;
    for (const Text& base : siteAddresses(profile, searchedAlone)) {
        FailedAttempt attempt{base, siteUrl(base, query), {}};
        FetchOptions options;
        options.outcome = &attempt.outcome;
        options.stop = stop;
        options.bodyCharset = profile.pageCharset;
        std::string utf8Body;
        // Only row-based profiles ask for a UTF-8 copy of the body; for others utf8Body stays
        // empty.
        if (std::holds_alternative<RowsExtraction>(profile.extraction)) options.utf8Body = &utf8Body;
        Text body = fetchUrl(attempt.url, options);
        if (attempt.outcome.succeeded()) {
            fetched.page = FetchedPage{std::move(body), std::move(attempt.url), std::move(attempt.outcome.charsetChoice),
                                       std::move(utf8Body)};
            return fetched;
        }
        fetched.failures.push_back(std::move(attempt));
        if (!unreachable(fetched.failures.back().outcome)) break;
    }
    return fetched;
}

Text shownPageQuery(const SiteProfile& profile, const Text& keyword, int32_t page) {
    if (page <= 1) return filledQuery(profile.firstPageQuery, profile, keyword, firstPageNumber(profile));
    const bool asBefore = profile.pageNumbering == PageNumbering::asBefore;
    // With asBefore numbering the {page} text is the page number less one, so page 3 puts "2";
    // otherwise otherPageNumber decides.
    return filledQuery(profile.otherPageQuery, profile, keyword,
                       asBefore ? toText(page - 1) : otherPageNumber(profile, page, 0));
}

Text siteName(const SiteProfile& profile) {
    // A profile without a source file is named by the first address siteAddresses gives; one
    // loaded from a file is named by its name, converted with gbkFromUtf8.
    if (profile.sourceFile.empty()) return siteAddresses(profile).front();
    return gbkFromUtf8(profile.name);
}

}  // namespace quillmoss
