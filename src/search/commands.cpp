#include "search/commands.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "http/fetch.h"
#include "search/fetch_failure.h"
#include "search/page_parser.h"
#include "search/report.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "sites/extraction.h"
#include "sites/profile_catalogue.h"
#include "site_queries.h"

namespace quillmoss {
namespace {

// The literals by their GBK bytes.
// "开始搜索。。。。网络资源较多，请稍等。"
const Text kSearchProgress(std::string_view(
    "\xBF\xAA\xCA\xBC\xCB\xD1\xCB\xF7\xA1\xA3\xA1\xA3\xA1\xA3\xA1\xA3"
    "\xCD\xF8\xC2\xE7\xD7\xCA\xD4\xB4\xBD\xCF\xB6\xE0\xA3\xAC\xC7\xEB\xC9\xD4\xB5\xC8\xA1\xA3"));
// "跳转中。。"
const Text kPagingProgress(std::string_view("\xCC\xF8\xD7\xAA\xD6\xD0\xA1\xA3\xA1\xA3"));
using Profile = std::shared_ptr<const SiteProfile>;

// The list keeps an earlier search's results through a failure; the
// message says whose they are, so they are not taken for the new keyword's.
// Called with the state locked. `site` is the address last tried.
FailureContext failureContext(const SearchState& state, const Text& site) {
    FailureContext context{reportTime(), site, std::nullopt};
    if (!state.resultNames.empty()) context.listKeyword = state.listKeyword;
    return context;
}

FailureContext failureContext(const Text& site) {
    std::lock_guard lock(searchStateMutex());
    return failureContext(searchState(), site);
}

// The page, or nothing after a failed exchange: then the status box says why
// and nothing else changes, so pressing the same button simply tries again.
// A site that cannot be reached at one address is tried at the next.
std::optional<FetchedPage> fetchResultPage(const SiteProfile& profile, const Text& query, const std::stop_token& stop) {
    SiteFetch fetched = fetchFromSite(profile, query, stop);
    if (fetched.page) return std::move(fetched.page);
    const FailedAttempt& last = fetched.failures.back();
    setStatusContent(toBytes(fetchFailureMessage(last.outcome, failureContext(last.site))), StatusFormat::plainText);
    return std::nullopt;
}

// The notes of a parsed page: a loaded profile that found nothing on a page
// that does not say "nothing found" may no longer fit the site.
PageNotes notesOf(const ParsedPage& parsed, const SiteProfile& profile) {
    PageNotes notes;
    notes.readInPart = parsed.readInPart;
    notes.skippedRows = parsed.skippedRows;
    if (!profile.sourceFile.empty() && parsed.resultNames.empty() && !parsed.saysNoResults) {
        notes.unrecognisedLayoutOf = profile.id;
    }
    return notes;
}

// The list's rows, made before the state is locked; nullopt once the
// command is stopped (and then stoppedBeforeCommit drops the page). A page
// whose reading was stopped gives none.
std::optional<std::vector<ListRow>> listRowsOf(const ParsedPage& parsed, const std::stop_token& stop) {
    if (parsed.stopped) return std::nullopt;
    return makeListRows(parsed.resultNames, parsed.resultLinks, stop);
}

// Called with the state locked, just before the commit: a stop that came
// after the exchange (while the page was parsed, when the reading ends at
// once and its lists are dropped) still leaves everything as it was, like
// one that cut the exchange short.
bool stoppedBeforeCommit(const std::stop_token& stop) {
    if (!stop.stop_requested()) return false;
    FetchOutcome outcome;
    outcome.limit = FetchLimit::aborted;
    setStatusContent(toBytes(fetchFailureMessage(outcome, failureContext(searchState(), indexSiteBase()))), StatusFormat::plainText);
    return true;
}

// Called with the state locked: the new page replaces the old one as a whole.
void commitPage(SearchState& state, const Text& keyword, Text&& page, ParsedPage&& parsed) {
    state.listKeyword = keyword;
    state.pageText = std::move(page);
    state.detailTexts = std::move(parsed.detailTexts);
    state.resultNames = std::move(parsed.resultNames);
    state.resultLinks = std::move(parsed.resultLinks);
}

// Two's-complement steps: the counter is never bounded, and must not overflow.
int32_t stepped(int32_t page, int32_t step) {
    return static_cast<int32_t>(static_cast<uint32_t>(page) + static_cast<uint32_t>(step));
}

// previous: p = currentPage - 1 (written as a real number), then currentPage - 1;
// next: p = currentPage, then currentPage + 1.
void showOtherPage(int32_t step, const std::stop_token& stop) {
    setStatusContent(toBytes(kPagingProgress), StatusFormat::plainText);
    const Text keyword = keywordText();
    int32_t current = 0;
    {
        std::lock_guard lock(searchStateMutex());
        current = searchState().currentPage;
    }
    const Text pageNumber = step < 0 ? toText(static_cast<double>(current) - 1.0) : toText(current);
    const Profile profile = chosenProfile();
    std::optional<FetchedPage> page =
        fetchResultPage(*profile, filledQuery(profile->otherPageQuery, *profile, keyword, pageNumber), stop);
    if (!page) return;
    ParsedPage parsed = extractPage(*profile, page->body, page->address, stop);
    const PageNotes notes = notesOf(parsed, *profile);
    const std::optional<std::vector<ListRow>> rows = listRowsOf(parsed, stop);

    std::lock_guard lock(searchStateMutex());
    if (stoppedBeforeCommit(stop) || !rows) return;
    SearchState& state = searchState();
    commitPage(state, keyword, std::move(page->body), std::move(parsed));
    fillResultList(*rows);
    reportPage(notes);
    state.currentPage = stepped(state.currentPage, step);
}

}  // namespace

Text indexSiteBase() { return siteAddresses(*chosenProfile()).front(); }

void fetchFirstPage(std::stop_token stop) {
    const Profile profile = chosenProfile();
    std::optional<FetchedPage> page =
        fetchResultPage(*profile, filledQuery(profile->firstPageQuery, *profile, keywordText(), Text("1")), stop);
    if (!page) return;
    std::lock_guard lock(searchStateMutex());
    if (stoppedBeforeCommit(stop)) return;
    searchState().pageText = std::move(page->body);
}

void searchFirstPage(std::stop_token stop) {
    setStatusContent(toBytes(kSearchProgress), StatusFormat::plainText);
    // Fetch and parse without the lock, so a result action on the window
    // thread never waits for the network; then commit everything at once.
    const Text keyword = keywordText();
    const Profile profile = chosenProfile();
    std::optional<FetchedPage> page =
        fetchResultPage(*profile, filledQuery(profile->firstPageQuery, *profile, keyword, Text("1")), stop);
    if (!page) return;
    ParsedPage parsed = extractPage(*profile, page->body, page->address, stop);
    const PageNotes notes = notesOf(parsed, *profile);
    const Text pager = parsed.pagerText;
    const std::optional<std::vector<ListRow>> rows = listRowsOf(parsed, stop);

    std::lock_guard lock(searchStateMutex());
    if (stoppedBeforeCommit(stop) || !rows) return;
    commitPage(searchState(), keyword, std::move(page->body), std::move(parsed));
    fillResultList(*rows);
    reportFirstPage(notes, pager);
}

void showPreviousPage(std::stop_token stop) { showOtherPage(-1, stop); }

void showNextPage(std::stop_token stop) { showOtherPage(+1, stop); }

}  // namespace quillmoss
