#include "search/commands.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "http/fetch.h"
#include "search/detail_fetches.h"
#include "search/fetch_failure.h"
#include "search/paging.h"
#include "search/report.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "sites/extraction.h"
#include "sites/profile_catalogue.h"
#include "several_sites.h"
#include "site_queries.h"
#include "text/codepage.h"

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
    FailureContext context{reportTime(), site, std::nullopt, indexSiteChoiceHelp()};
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

// Profiles other than the built-in one page by the page shown; the built-in
// profile keeps the seed layout's counter.
bool pagesByPageShown(const SiteProfile& profile) { return !profile.sourceFile.empty(); }

// The notes of a parsed page: a loaded profile that found nothing on a page
// that does not say "nothing found" may no longer fit the site.
PageNotes notesOf(const ParsedPage& parsed, const SiteProfile& profile) {
    PageNotes notes;
    notes.searchedSite = siteName(profile);
    notes.readInPart = parsed.readInPart;
    notes.skippedRows = parsed.skippedRows;
    notes.pagesUncounted = pagesUncounted(profile);
    if (!profile.sourceFile.empty() && parsed.resultNames.empty() && !parsed.saysNoResults) {
        notes.unrecognisedLayoutOf = profile.id;
    }
    return notes;
}

// The list's rows, made before the state is locked; nullopt once the
// command is stopped (and then stoppedBeforeCommit drops the page). A page
// whose reading was stopped gives none.
std::optional<std::vector<ListRow>> listRowsOf(const ParsedPage& parsed, const SiteProfile& profile,
                                               const std::stop_token& stop) {
    if (parsed.stopped) return std::nullopt;
    // Links read from detail pages fill their cells as they arrive.
    return makeListRows(parsed.resultNames, profile.detailPages ? TextArray() : parsed.resultLinks, stop);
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
void commitPage(SearchState& state, const SiteProfile& profile, const Text& keyword, Text&& page,
                ParsedPage&& parsed) {
    state.listKeyword = keyword;
    state.listSiteId = profile.id;
    state.listSiteName = siteName(profile);
    state.pageText = std::move(page);
    state.detailTexts = std::move(parsed.detailTexts);
    state.resultNames = std::move(parsed.resultNames);
    state.resultLinks = std::move(parsed.resultLinks);
    state.sites.clear();
    state.siteNotes.clear();
    state.rowSites.clear();
    ++state.listGeneration;
    // Whatever was fetched for the page before is dropped with it.
    state.detailPageRows = takeDetailPageRows(profile, state.resultLinks);
    if (state.detailPageRows.empty()) cancelDetailFetches();
    else startDetailFetches({std::make_shared<const SiteProfile>(profile)}, state.listGeneration, state.resultNames.size());
}

// Called with the state locked: `page` kept within the pages there are.
int32_t pageWithin(const SearchState& state, int64_t page) {
    const int64_t last = state.totalPages > 0 ? state.totalPages : INT32_MAX;
    return static_cast<int32_t>(std::clamp<int64_t>(page, 1, last));
}

// A profile's move to the page wanted by the presses (or, run without one,
// `step` pages from the page shown). The list's keyword is paged, not what
// the box holds now, so the label's count stays the listed search's. A
// command whose page an earlier one already showed does nothing.
void showWantedPage(const SiteProfile& profile, int32_t step, const std::stop_token& stop) {
    int32_t target = 0;
    Text keyword;
    {
        std::lock_guard lock(searchStateMutex());
        const SearchState& state = searchState();
        target = state.wantedPage > 0 ? state.wantedPage
                                      : pageWithin(state, static_cast<int64_t>(state.currentPage) + step);
        if (target == state.currentPage) return;
        keyword = state.listKeyword;
    }
    setStatusContent(toBytes(kPagingProgress), StatusFormat::plainText);
    std::optional<FetchedPage> page = fetchResultPage(profile, shownPageQuery(profile, keyword, target), stop);
    if (!page) return;
    ParsedPage parsed = extractPage(profile, page->body, page->utf8Body, page->address, stop);
    const PageNotes notes = notesOf(parsed, profile);
    const Text pager = parsed.pagerText;
    const std::optional<std::vector<ListRow>> rows = listRowsOf(parsed, profile, stop);

    std::lock_guard lock(searchStateMutex());
    if (stoppedBeforeCommit(stop) || !rows) return;
    SearchState& state = searchState();
    if (state.wantedPage == target) state.wantedPage = 0;
    // A profile whose pages show no count stops at the first empty one.
    if (target > state.currentPage && parsed.resultNames.empty() && pagesUncounted(profile)) {
        reportPastLastPage();
        return;
    }
    commitPage(state, profile, keyword, std::move(page->body), std::move(parsed));
    fillResultList(*rows);
    reportShownPage(target, notes, pager);
}

// The built-in profile's paging: previous: p = currentPage - 1 (written as
// a real number), then currentPage - 1; next: p = currentPage, then
// currentPage + 1.
void showOtherPage(int32_t step, const std::stop_token& stop) {
    cancelDetailFetches();
    const SiteProfiles profiles = chosenProfiles();
    if (profiles.size() > 1) {
        showSeveralSitesPage(profiles, step, stop);
        return;
    }
    const Profile profile = chosenProfile();
    if (pagesByPageShown(*profile)) {
        showWantedPage(*profile, step, stop);
        return;
    }
    setStatusContent(toBytes(kPagingProgress), StatusFormat::plainText);
    const Text keyword = keywordText();
    int32_t current = 0;
    {
        std::lock_guard lock(searchStateMutex());
        current = searchState().currentPage;
    }
    const Text pageNumber = otherPageNumber(*profile, current, step);
    std::optional<FetchedPage> page =
        fetchResultPage(*profile, filledQuery(profile->otherPageQuery, *profile, keyword, pageNumber), stop);
    if (!page) return;
    ParsedPage parsed = extractPage(*profile, page->body, page->utf8Body, page->address, stop);
    const PageNotes notes = notesOf(parsed, *profile);
    const std::optional<std::vector<ListRow>> rows = listRowsOf(parsed, *profile, stop);

    std::lock_guard lock(searchStateMutex());
    if (stoppedBeforeCommit(stop) || !rows) return;
    SearchState& state = searchState();
    commitPage(state, *profile, keyword, std::move(page->body), std::move(parsed));
    fillResultList(*rows);
    // The numbering as before labels the page it leaves, as it always has.
    const int32_t next = pageAfterStep(*profile, state.currentPage, step);
    reportPage(notes, profile->pageNumbering == PageNumbering::asBefore ? state.currentPage : next);
    state.currentPage = next;
}

}  // namespace

Text indexSiteBase() { return siteAddresses(*chosenProfile()).front(); }

void searchFirstPage(std::stop_token stop) {
    cancelDetailFetches();
    const SiteProfiles profiles = chosenProfiles();
    if (profiles.size() > 1) {
        searchSeveralSites(profiles, keywordText(), stop);
        return;
    }
    setStatusContent(toBytes(kSearchProgress), StatusFormat::plainText);
    // Fetch and parse without the lock, so a result action on the window
    // thread never waits for the network; then commit everything at once.
    const Text keyword = keywordText();
    const Profile profile = chosenProfile();
    std::optional<FetchedPage> page =
        fetchResultPage(*profile, filledQuery(profile->firstPageQuery, *profile, keyword, firstPageNumber(*profile)), stop);
    if (!page) return;
    ParsedPage parsed = extractPage(*profile, page->body, page->utf8Body, page->address, stop);
    const PageNotes notes = notesOf(parsed, *profile);
    const Text pager = parsed.pagerText;
    const std::optional<std::vector<ListRow>> rows = listRowsOf(parsed, *profile, stop);

    std::lock_guard lock(searchStateMutex());
    if (stoppedBeforeCommit(stop) || !rows) return;
    SearchState& state = searchState();
    commitPage(state, *profile, keyword, std::move(page->body), std::move(parsed));
    state.wantedPage = 0;
    fillResultList(*rows);
    if (pagesByPageShown(*profile)) reportShownPage(1, notes, pager);
    else reportFirstPage(notes, pager);
}

void showPreviousPage(std::stop_token stop) { showOtherPage(-1, stop); }

void showNextPage(std::stop_token stop) { showOtherPage(+1, stop); }

bool wantPage(int32_t step, bool pagingPending) {
    const SiteProfiles profiles = chosenProfiles();
    // Several sites page together, by the page shown.
    if (profiles.size() == 1 && !pagesByPageShown(*profiles.front())) return false;
    std::lock_guard lock(searchStateMutex());
    SearchState& state = searchState();
    const int32_t from = pagingPending && state.wantedPage > 0 ? state.wantedPage : state.currentPage;
    state.wantedPage = pageWithin(state, static_cast<int64_t>(from) + step);
    return true;
}

PagingReach pagingReach(bool pagingPending) {
    const SiteProfiles profiles = chosenProfiles();
    const bool several = profiles.size() > 1;
    if (!several && !pagesByPageShown(*profiles.front())) return {};
    std::lock_guard lock(searchStateMutex());
    const SearchState& state = searchState();
    // Nothing of these sites listed: nothing to page through.
    if (state.listSiteId != listIdOf(profiles)) return {false, false, false};
    const int32_t page = pagingPending && state.wantedPage > 0 ? state.wantedPage : state.currentPage;
    const bool back = page > 1;
    if (several) return {back, back, severalSitesGoOn(page)};
    // Without a page count, a page with results may have another after it.
    const bool forward = state.totalPages > 0 ? page < state.totalPages : !state.resultNames.empty();
    return {back, back, forward};
}

void reportSiteChoice() {
    const SiteProfiles profiles = chosenProfiles();
    Text names;
    for (const Profile& profile : profiles) {
        if (!names.empty()) names += gbkFromUtf8("”、“");
        names += siteName(*profile);
    }
    Text line = gbkFromUtf8("下一次搜索使用站点“") + names + gbkFromUtf8("”。");
    {
        std::lock_guard lock(searchStateMutex());
        const SearchState& state = searchState();
        if (!state.resultNames.empty() && state.listSiteId != listIdOf(profiles)) {
            line += gbkFromUtf8("\r\n列表中仍是上一个站点“") + state.listSiteName + gbkFromUtf8("”的结果。");
        }
    }
    setStatusContent(toBytes(line), StatusFormat::plainText);
}

}  // namespace quillmoss
