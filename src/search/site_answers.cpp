/*
 * Fetches each asked site's page on worker threads and turns every answer into that site's
 * listing. askSites starts up to kMaxSitesAtOnce threads that share one counter, so each thread
 * takes the next unasked site until all are taken or a stop is requested. Each answer goes into
 * Answers as soon as it is ready, so answers arrive in no fixed order. The caller runs takeAnswer
 * on each answer it takes, which sets the listing's fate and moves the rows out.
 */
#include "site_answers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <utility>

#include "search/detail_fetches.h"
#include "search/fetch_failure.h"
#include "search/paging.h"
#include "search/report.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

using Fate = SiteListing::Fate;

SiteAnswer askSite(size_t site, const SiteRequest& request, const std::stop_token& stop) {
    SiteAnswer answer;
    answer.site = site;
    answer.asked = request.ask;
    if (!request.ask) return answer;
    const SiteProfile& profile = *request.profile;
    try {
        SiteFetch fetched = fetchFromSite(profile, request.query, stop, false);
        if (!fetched.page) {
            // With no page, fetchFromSite has tried at least one address, so failures is not
            // empty; its last entry is the failure reported.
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

}  // namespace

std::vector<std::jthread> askSites(const std::vector<SiteRequest>& requests, Answers& answers,
                                   const std::stop_token& stop) {
    // Shared by all threads: each post-increment hands out a distinct index, so no site is asked
    // twice. The lambdas hold requests and answers by reference, so both must outlive the returned
    // threads, which join when destroyed.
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
        // Only the message's first line is kept: findText gives the 1-based position of "\r\n", so
        // a match at 15 keeps the first 14 characters, and 0, no match, keeps the whole message.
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
    // The first page always sets the count, even to 0; later pages change it only when their pager
    // shows one, so a page without a count keeps the earlier figure.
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
    // A profile loaded from a file that found no rows, on a page that does not say there are none,
    // is marked as meeting a layout it did not read.
    listing.unrecognisedLayout = !profile.sourceFile.empty() && parsed.resultNames.empty() && !parsed.saysNoResults;
    listing.names = std::move(parsed.resultNames);
    listing.links = std::move(parsed.resultLinks);
    listing.details = std::move(parsed.detailTexts);
    listing.detailRows = takeDetailPageRows(profile, listing.links);
}

}  // namespace quillmoss
