#include "several_sites.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "search/detail_fetches.h"
#include "search/report.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "several_sites_view.h"
#include "site_answers.h"
#include "site_queries.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

using Fate = SiteListing::Fate;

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
        // Copied before the lock, which a result action on the window thread may wait for.
        std::vector<SiteListing> parts = listings_;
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
        state.rowSites = std::move(merged.rowSites);
        state.sites = std::move(parts);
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
        writeSeveralSitesStatus(listings_, profiles_, facts);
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
            writeSeveralSitesStatus(listings_, profiles_, facts);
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
