#include "several_sites.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "search/detail_fetches.h"
#include "search/fetch_failure.h"
#include "search/merged_results.h"
#include "search/paging.h"
#include "search/report.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "site_queries.h"
#include "sites/extraction.h"
#include "sites/html_text.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

using Fate = SiteListing::Fate;

// What one site's answer to the page asked for gave.
struct SiteAnswer {
    size_t site = 0;
    bool asked = true;  // false: its pages had run out, nothing was fetched
    std::optional<FetchedPage> page;
    ParsedPage parsed;
    std::optional<FailedAttempt> failure;
};

// The answers, handed from the sites' threads to the command as they come.
class Answers {
public:
    void put(SiteAnswer&& answer) {
        {
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(answer));
        }
        arrived_.notify_all();
    }

    // The next answer, or nothing once `stop` is requested.
    std::optional<SiteAnswer> next(const std::stop_token& stop) {
        std::unique_lock lock(mutex_);
        if (!arrived_.wait(lock, stop, [this] { return !ready_.empty(); })) return std::nullopt;
        SiteAnswer answer = std::move(ready_.front());
        ready_.pop_front();
        return answer;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any arrived_;
    std::deque<SiteAnswer> ready_;
};

struct SiteRequest {
    std::shared_ptr<const SiteProfile> profile;
    Text query;
    bool ask = true;
};

SiteAnswer askSite(size_t site, const SiteRequest& request, const std::stop_token& stop) {
    SiteAnswer answer;
    answer.site = site;
    answer.asked = request.ask;
    if (!request.ask) return answer;
    const SiteProfile& profile = *request.profile;
    try {
        SiteFetch fetched = fetchFromSite(profile, request.query, stop, false);
        if (!fetched.page) {
            answer.failure = std::move(fetched.failures.back());
            return answer;
        }
        answer.parsed = extractPage(profile, fetched.page->body, fetched.page->utf8Body, fetched.page->address, stop);
        answer.page = std::move(fetched.page);
    } catch (const std::exception&) {
        // Out of memory on the way: this site failed, the others go on.
        answer.page.reset();
        answer.failure = FailedAttempt{siteAddresses(profile, false).front(), request.query, FetchOutcome{}};
    }
    return answer;
}

// Every site asked on threads of their own, at most kMaxSitesAtOnce at a
// time, in the menu's order; each answer goes to `answers`. The threads end
// soon after `stop`, and are joined when the returned threads are dropped.
std::vector<std::jthread> askSites(const std::vector<SiteRequest>& requests, Answers& answers,
                                   const std::stop_token& stop) {
    auto nextSite = std::make_shared<std::atomic<size_t>>(0);
    std::vector<std::jthread> threads;
    const size_t count = std::min(requests.size(), kMaxSitesAtOnce);
    for (size_t i = 0; i < count; ++i) {
        threads.emplace_back([&requests, &answers, stop, nextSite] {
            for (size_t site = (*nextSite)++; site < requests.size() && !stop.stop_requested(); site = (*nextSite)++) {
                answers.put(askSite(site, requests[site], stop));
            }
        });
    }
    return threads;
}

Text utf8Line(const std::string& text) { return gbkFromUtf8(text); }

Text joinedSiteNames(const std::vector<SiteListing>& listings) {
    Text names;
    for (size_t i = 0; i < listings.size(); ++i) {
        if (i > 0) names += utf8Line("、");
        names += listings[i].siteName;
    }
    return names;
}

// The line a site's fate gives in the status box.
Text siteLine(const SiteListing& listing, const SiteProfile& profile) {
    Text line = utf8Line("\r\n站点“") + listing.siteName + utf8Line("”：");
    switch (listing.fate) {
    case Fate::waiting: return line + utf8Line("正在搜索。。");
    case Fate::failed: return line + listing.failure;
    case Fate::stopped: return line + utf8Line("搜索已停止。");
    case Fate::pagesEnded: return line + utf8Line("已没有更多页。");
    case Fate::listed: break;
    }
    if (listing.names.empty() && !listing.readInPart && listing.skippedRows == 0 && !listing.unrecognisedLayout) {
        return line + utf8Line("没有找到资源。");
    }
    line += utf8Line("本页共有资源") + toText(listing.names.size()) + utf8Line("个");
    if (listing.totalPages > 0) line += utf8Line("，共") + toText(listing.totalPages) + utf8Line("页");
    line += utf8Line("。");
    if (listing.readInPart) line += utf8Line("只读出了一部分，本页还有更多内容。");
    if (listing.skippedRows > 0) {
        line += utf8Line("有") + toText(listing.skippedRows) + utf8Line("行缺少名称或链接，已跳过。");
    }
    if (listing.unrecognisedLayout) {
        line += utf8Line("未能识别站点的页面布局，站点配置“") + Text(profile.id) + utf8Line("”可能已过时。");
    }
    return line;
}

struct StatusFacts {
    int32_t rows = 0;           // in the merged list
    bool stopped = false;
    bool listed = false;        // the list shows this search's rows
    bool pastLastPage = false;  // a move past the last page: the list stays
    bool cut = false;           // the merged list holds only its first kMaxRows rows
    std::optional<Text> oldKeyword;  // the list still shows an earlier search's rows
};

void writeStatus(const std::vector<SiteListing>& listings, const SiteProfiles& profiles, const StatusFacts& facts) {
    const auto waiting = std::count_if(listings.begin(), listings.end(),
                                       [](const SiteListing& listing) { return listing.fate == Fate::waiting; });
    // The box shows about three lines: the outcome first, then each site's,
    // and the time last.
    Text status;
    const Text merged = utf8Line("合并重复后本页共有资源") + toText(facts.rows) + utf8Line("个");
    if (facts.stopped) {
        status += utf8Line("搜索已停止");
        if (facts.listed) status += utf8Line("：") + merged;
        status += utf8Line("。");
    } else if (waiting > 0) {
        status += utf8Line("搜索中：还有") + toText(static_cast<int32_t>(waiting)) + utf8Line("个站点没有回答");
        if (facts.listed) status += utf8Line("，") + merged;
        status += utf8Line("。");
    } else {
        status += utf8Line("搜索完成：") + toText(static_cast<int32_t>(listings.size())) + utf8Line("个站点");
        if (facts.listed || facts.pastLastPage) status += utf8Line("，") + merged;
        status += utf8Line("。");
    }
    for (size_t i = 0; i < listings.size(); ++i) status += siteLine(listings[i], *profiles[i]);
    if (facts.oldKeyword) status += listStillShowsLine(*facts.oldKeyword);
    if (facts.cut) {
        status += utf8Line("\r\n注意：合并后的结果太多，列表只列出了前") + toText(kMaxRows) + utf8Line("个。");
    }
    if (facts.pastLastPage) status += lastPageNote();
    status += Text("\r\n") + toText(reportTime());
    setStatusContent(toBytes(status), StatusFormat::plainText);
}

// " page/count ": the largest count any site gave, "?" while none did and
// some site's pages do not count themselves.
Text pageCaptionOf(int32_t page, const std::vector<SiteListing>& listings) {
    int32_t pages = 0;
    bool uncounted = false;
    for (const SiteListing& listing : listings) {
        pages = std::max(pages, listing.totalPages);
        uncounted = uncounted || listing.pagesUncounted;
    }
    Text caption = Text(" ") + toText(page);
    if (pages > 0) caption += Text("/") + toText(pages);
    else if (uncounted) caption += Text("/?");
    return caption + Text(" ");
}

int32_t largestPageCount(const std::vector<SiteListing>& listings) {
    int32_t pages = 0;
    for (const SiteListing& listing : listings) pages = std::max(pages, listing.totalPages);
    return pages;
}

// A site's answer into its part of the search.
void takeAnswer(SiteListing& listing, SiteAnswer&& answer, const SiteProfile& profile, int32_t page, bool forward) {
    if (!answer.asked) {
        listing.fate = Fate::pagesEnded;
        return;
    }
    if (answer.failure && answer.failure->outcome.limit == FetchLimit::aborted) {
        listing.fate = Fate::stopped;
        return;
    }
    if (answer.failure) {
        listing.fate = Fate::failed;
        FailureContext context{reportTime(), answer.failure->site, std::nullopt, indexSiteChoiceHelp()};
        const Text message = fetchFailureMessage(answer.failure->outcome, context);
        const int32_t end = findText(message, Text("\r\n"));
        listing.failure = end > 0 ? textLeft(message, end - 1) : message;
        return;
    }
    ParsedPage& parsed = answer.parsed;
    if (parsed.stopped) {
        listing.fate = Fate::stopped;
        return;
    }
    const int32_t pages = pagerPageCount(parsed.pagerText);
    if (page == 1 || pages > 0) listing.totalPages = pages;
    listing.pagesUncounted = pagesUncounted(profile);
    // A site whose pages show no count has ended at its first empty page.
    if (forward && page > 1 && parsed.resultNames.empty() && listing.pagesUncounted) {
        listing.fate = Fate::pagesEnded;
        listing.totalPages = page - 1;
        return;
    }
    listing.fate = Fate::listed;
    listing.readInPart = parsed.readInPart;
    listing.skippedRows = parsed.skippedRows;
    listing.unrecognisedLayout = !profile.sourceFile.empty() && parsed.resultNames.empty() && !parsed.saysNoResults;
    listing.names = std::move(parsed.resultNames);
    listing.links = std::move(parsed.resultLinks);
    listing.details = std::move(parsed.detailTexts);
    listing.detailRows = takeDetailPageRows(profile, listing.links);
}

// The merged list made from every part so far.
struct MergedList {
    TextArray names;
    TextArray links;
    TextArray details;
    TextArray siteNotes;
    std::vector<DetailPageRow> detailRows;  // one per row, or none when no site has detail pages
    bool cut = false;  // more rows than a list holds: the first kMaxRows are listed
};

MergedList mergeListings(const std::vector<SiteListing>& listings) {
    std::vector<TextArray> links;
    std::vector<int32_t> counts;
    bool detailPages = false;
    for (const SiteListing& listing : listings) {
        links.push_back(listing.links);
        counts.push_back(listing.names.size());
        detailPages = detailPages || !listing.detailRows.empty();
    }
    MergedList list;
    for (const MergedRow& row : mergeByInfoHash(links, counts)) {
        // No more rows than one site's page may give, so that the window
        // takes the list in as quickly as any page's.
        if (list.names.size() == kMaxRows) {
            list.cut = true;
            break;
        }
        const SiteListing& first = listings[row.site];
        list.names.append(first.names.at(row.result));
        list.links.append(row.result <= first.links.size() ? first.links.at(row.result) : Text());
        Text note = utf8Line("<br>站点：");
        for (size_t i = 0; i < row.sites.size(); ++i) {
            if (i > 0) note += utf8Line("、");
            note += escapeHtml(listings[row.sites[i]].siteName);
        }
        list.details.append((row.result <= first.details.size() ? first.details.at(row.result) : Text()) + note);
        list.siteNotes.append(std::move(note));
        if (!detailPages) continue;
        DetailPageRow detailRow;
        if (static_cast<size_t>(row.result) <= first.detailRows.size()) {
            detailRow = first.detailRows[static_cast<size_t>(row.result - 1)];
        } else {
            detailRow.stage = DetailPageRow::Stage::arrived;  // its link came with the page
        }
        detailRow.site = row.site;
        detailRow.result = row.result;
        list.detailRows.push_back(std::move(detailRow));
    }
    return list;
}

// One search of several sites for one page, from asking to the last answer.
class SeveralSitesPage {
public:
    SeveralSitesPage(const SiteProfiles& profiles, Text keyword, int32_t page, int32_t fromPage,
                     const std::stop_token& stop)
        : profiles_(profiles), keyword_(std::move(keyword)), page_(page), forward_(page > fromPage), stop_(stop) {}

    void run(const std::vector<SiteListing>& before) {
        std::vector<SiteRequest> requests;
        for (size_t i = 0; i < profiles_.size(); ++i) {
            SiteListing listing;
            listing.siteId = profiles_[i]->id;
            // By its name, as the title and the menu name it.
            listing.siteName = gbkFromUtf8(profiles_[i]->name);
            // A site's count, and where its pages ran out, hold for later pages.
            bool ask = true;
            if (page_ > 1 && i < before.size() && before[i].siteId == listing.siteId) {
                listing.totalPages = before[i].totalPages;
                listing.pagesUncounted = before[i].pagesUncounted;
                ask = listing.totalPages == 0 || page_ <= listing.totalPages;
            }
            listings_.push_back(std::move(listing));
            requests.push_back({profiles_[i], shownPageQuery(*profiles_[i], keyword_, page_), ask});
        }
        Answers answers;
        {
            std::vector<std::jthread> threads = askSites(requests, answers, stop_);
            writeProgress();
            for (size_t answered = 0; answered < requests.size(); ++answered) {
                std::optional<SiteAnswer> answer = answers.next(stop_);
                if (!answer) break;
                const size_t site = answer->site;
                takeAnswer(listings_[site], std::move(*answer), *profiles_[site], page_, forward_);
                if (listings_[site].fate == Fate::stopped) break;
                // A site with rows shows them at once; one without changes only its line.
                if (!listings_[site].names.empty()) list();
                else writeProgress();
            }
        }  // every site's thread has ended
        finish();
    }

private:
    bool stopped() const { return stop_.stop_requested(); }

    bool anyListed() const {
        return std::any_of(listings_.begin(), listings_.end(),
                           [](const SiteListing& listing) { return listing.fate == Fate::listed; });
    }

    // What arrived from detail pages since this search last listed its rows
    // is taken back into the parts, so the list made again keeps it.
    void takeBackArrivals() {
        std::lock_guard lock(searchStateMutex());
        const SearchState& state = searchState();
        if (listGeneration_ == 0 || state.listGeneration != listGeneration_) return;
        for (size_t i = 0; i < listings_.size() && i < state.sites.size(); ++i) {
            if (state.sites[i].detailRows.empty()) continue;
            listings_[i].links = state.sites[i].links;
            listings_[i].details = state.sites[i].details;
            listings_[i].detailRows = state.sites[i].detailRows;
        }
    }

    // The merged rows of every answer so far replace the list.
    void list() {
        takeBackArrivals();
        MergedList merged = mergeListings(listings_);
        // A row waiting for its detail page has no link yet: its part holds none.
        const std::optional<std::vector<ListRow>> rows = makeListRows(merged.names, merged.links, stop_);
        std::lock_guard lock(searchStateMutex());
        if (!rows || stopped()) return;
        SearchState& state = searchState();
        state.listKeyword = keyword_;
        state.listSiteId = listIdOf(profiles_);
        state.listSiteName = joinedSiteNames(listings_);
        state.pageText = Text();
        state.resultNames = std::move(merged.names);
        state.detailTexts = std::move(merged.details);
        state.siteNotes = std::move(merged.siteNotes);
        state.sites = listings_;
        state.currentPage = page_;
        state.totalPages = largestPageCount(listings_);
        if (state.wantedPage == page_ || page_ == 1) state.wantedPage = 0;
        listGeneration_ = ++state.listGeneration;
        state.resultLinks = std::move(merged.links);
        state.detailPageRows = std::move(merged.detailRows);
        if (state.detailPageRows.empty()) cancelDetailFetches();
        else startDetailFetches(profiles_, state.listGeneration, state.resultNames.size());
        fillResultList(*rows);
        setPageCaption(pageCaptionOf(page_, listings_));
        listedRows_ = state.resultNames.size();
        cut_ = merged.cut;
        writeStatusLocked(state);
    }

    void writeStatusLocked(const SearchState& state) {
        StatusFacts facts;
        facts.rows = listedRows_;
        facts.stopped = stopped();
        facts.listed = listGeneration_ != 0;
        facts.pastLastPage = pastLastPage_;
        facts.cut = cut_;
        if (!facts.listed && !state.resultNames.empty()) facts.oldKeyword = state.listKeyword;
        writeStatus(listings_, profiles_, facts);
    }

    void writeProgress() {
        std::lock_guard lock(searchStateMutex());
        writeStatusLocked(searchState());
    }

    // The parts that answered after the list was last made (without rows),
    // or never, into the state beside the rows listed.
    void settleListedParts() {
        SearchState& state = searchState();
        if (listGeneration_ == 0 || state.listGeneration != listGeneration_) return;
        for (size_t i = 0; i < listings_.size() && i < state.sites.size(); ++i) {
            if (state.sites[i].fate == Fate::waiting) state.sites[i] = listings_[i];
        }
        state.totalPages = largestPageCount(listings_);
        setPageCaption(pageCaptionOf(page_, listings_));
    }

    void finish() {
        for (SiteListing& listing : listings_) {
            if (listing.fate == Fate::waiting) listing.fate = Fate::stopped;
        }
        if (stopped() || listGeneration_ != 0) {
            // What was listed stays, the state matching it.
            std::lock_guard lock(searchStateMutex());
            settleListedParts();
            writeStatusLocked(searchState());
            return;
        }
        if (anyListed() && (page_ == 1 || !forward_)) {
            list();  // every site answered, none with a row
            return;
        }
        std::lock_guard lock(searchStateMutex());
        SearchState& state = searchState();
        if (anyListed() || std::all_of(listings_.begin(), listings_.end(), [](const SiteListing& listing) {
                return listing.fate == Fate::pagesEnded;
            })) {
            // Past the last page of every site: the list stays, and says so.
            pastLastPage_ = true;
            listedRows_ = state.resultNames.size();
            state.totalPages = state.currentPage;
            if (state.wantedPage == page_) state.wantedPage = 0;
            // No site has a page after this one.
            for (SiteListing& listing : state.sites) listing.totalPages = state.currentPage;
            setPageCaption(Text(" ") + toText(state.currentPage) + Text("/") + toText(state.totalPages) + Text(" "));
            StatusFacts facts;
            facts.rows = listedRows_;
            facts.pastLastPage = true;
            writeStatus(listings_, profiles_, facts);
            return;
        }
        // Every site failed: the list stays as it was.
        if (state.wantedPage == page_) state.wantedPage = 0;
        writeStatusLocked(state);
    }

    const SiteProfiles& profiles_;
    const Text keyword_;
    const int32_t page_;
    const bool forward_;
    const std::stop_token stop_;
    std::vector<SiteListing> listings_;
    uint64_t listGeneration_ = 0;  // of the list this search made, 0 before it made one
    int32_t listedRows_ = 0;
    bool pastLastPage_ = false;
    bool cut_ = false;
};

}  // namespace

std::string listIdOf(const SiteProfiles& profiles) {
    std::string id;
    for (const std::shared_ptr<const SiteProfile>& profile : profiles) {
        if (!id.empty()) id += ',';
        id += profile->id;
    }
    return id;
}

void searchSeveralSites(const SiteProfiles& profiles, const Text& keyword, const std::stop_token& stop) {
    SeveralSitesPage(profiles, keyword, 1, 0, stop).run({});
}

void showSeveralSitesPage(const SiteProfiles& profiles, int32_t step, const std::stop_token& stop) {
    int32_t page = 0;
    int32_t from = 0;
    Text keyword;
    std::vector<SiteListing> before;
    {
        std::lock_guard lock(searchStateMutex());
        const SearchState& state = searchState();
        if (state.listSiteId != listIdOf(profiles)) return;  // nothing of these sites listed
        from = state.currentPage;
        const int64_t last = state.totalPages > 0 ? state.totalPages : INT32_MAX;
        page = state.wantedPage > 0
                   ? state.wantedPage
                   : static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(from) + step, 1, last));
        if (page == from) return;
        keyword = state.listKeyword;
        before = state.sites;
    }
    setStatusContent(toBytes(gbkFromUtf8("跳转中。。")), StatusFormat::plainText);
    SeveralSitesPage(profiles, keyword, page, from, stop).run(before);
}

bool severalSitesGoOn(int32_t page) {
    const SearchState& state = searchState();
    return std::any_of(state.sites.begin(), state.sites.end(), [page](const SiteListing& listing) {
        if (listing.totalPages > 0) return page < listing.totalPages;
        return listing.pagesUncounted && listing.fate == Fate::listed && !listing.names.empty();
    });
}

}  // namespace quillmoss
