/*
 * Turns the per-site listings of a several-site search into what the window shows: one merged
 * list, a page caption and a status text. mergeListings takes rows from mergeByInfoHash in order
 * and copies each row's name, link and detail from the first site that gave it. It also notes
 * every site that listed the row. writeSeveralSitesStatus writes an outcome line, one line per
 * site by its fate, any notes, and the time. listings and profiles are indexed together, so
 * profiles must hold an entry for each listing, in the same order.
 */
#include "several_sites_view.h"

#include <algorithm>
#include <string>
#include <utility>

#include "search/fetch_failure.h"
#include "search/merged_results.h"
#include "search/report.h"
#include "session/controls.h"
#include "sites/extraction.h"
#include "sites/html_text.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

using Fate = SiteListing::Fate;

// The line a site's fate gives in the status box.
Text siteLine(const SiteListing& listing, const SiteProfile& profile) {
    Text line = gbkFromUtf8("\r\n站点“") + listing.siteName + gbkFromUtf8("”：");
    switch (listing.fate) {
    case Fate::waiting: return line + gbkFromUtf8("正在搜索。。");
    case Fate::failed: return line + listing.failure;
    case Fate::stopped: return line + gbkFromUtf8("搜索已停止。");
    case Fate::pagesEnded: return line + gbkFromUtf8("已没有更多页。");
    case Fate::listed: break;
    }
    // A listed site with no rows says nothing was found only when no note (partial read, skipped
    // rows, unrecognised layout) would explain the empty page; otherwise its count and notes
    // follow.
    if (listing.names.empty() && !listing.readInPart && listing.skippedRows == 0 && !listing.unrecognisedLayout) {
        return line + gbkFromUtf8("没有找到资源。");
    }
    line += gbkFromUtf8("本页共有资源") + toText(listing.names.size()) + gbkFromUtf8("个");
    // The page count is shown only when the site gave one, that is above 0.
    if (listing.totalPages > 0) line += gbkFromUtf8("，共") + toText(listing.totalPages) + gbkFromUtf8("页");
    line += gbkFromUtf8("。");
    if (listing.readInPart) line += gbkFromUtf8("只读出了一部分，本页还有更多内容。");
    if (listing.skippedRows > 0) {
        line += gbkFromUtf8("有") + toText(listing.skippedRows) + gbkFromUtf8("行缺少名称或链接，已跳过。");
    }
    if (listing.unrecognisedLayout) {
        line += gbkFromUtf8("未能识别站点的页面布局，站点配置“") + Text(profile.id) + gbkFromUtf8("”可能已过时。");
    }
    return line;
}

}  // namespace

Text joinedSiteNames(const std::vector<SiteListing>& listings) {
    Text names;
    for (size_t i = 0; i < listings.size(); ++i) {
        // The separator goes only between names, none before the first.
        if (i > 0) names += gbkFromUtf8("、");
        names += listings[i].siteName;
    }
    return names;
}

void writeSeveralSitesStatus(const std::vector<SiteListing>& listings,
                             const std::vector<std::shared_ptr<const SiteProfile>>& profiles, const StatusFacts& facts) {
    // The number of sites still without an answer chooses the outcome line below.
    const auto waiting = std::count_if(listings.begin(), listings.end(),
                                       [](const SiteListing& listing) { return listing.fate == Fate::waiting; });
    // The box shows about three lines: the outcome first, then each site's,
    // and the time last.
    Text status;
    const Text merged = gbkFromUtf8("合并重复后本页共有资源") + toText(facts.rows) + gbkFromUtf8("个");
    // A stop outranks waiting sites, and waiting outranks done. The merged count shows in the
    // first two only once this search has listed rows; when done, it also shows when past the last
    // page.
    if (facts.stopped) {
        status += gbkFromUtf8("搜索已停止");
        if (facts.listed) status += gbkFromUtf8("：") + merged;
        status += gbkFromUtf8("。");
    } else if (waiting > 0) {
        status += gbkFromUtf8("搜索中：还有") + toText(static_cast<int32_t>(waiting)) + gbkFromUtf8("个站点没有回答");
        if (facts.listed) status += gbkFromUtf8("，") + merged;
        status += gbkFromUtf8("。");
    } else {
        status += gbkFromUtf8("搜索完成：") + toText(static_cast<int32_t>(listings.size())) + gbkFromUtf8("个站点");
        if (facts.listed || facts.pastLastPage) status += gbkFromUtf8("，") + merged;
        status += gbkFromUtf8("。");
    }
    for (size_t i = 0; i < listings.size(); ++i) status += siteLine(listings[i], *profiles[i]);
    // oldKeyword is set only when this search has listed nothing yet while older rows are still in
    // the state.
    if (facts.oldKeyword) status += listStillShowsLine(*facts.oldKeyword);
    if (facts.cut) {
        status += gbkFromUtf8("\r\n注意：合并后的结果太多，列表只列出了前") + toText(kMaxRows) + gbkFromUtf8("个。");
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
        // The caption shows the largest count any site gave: on page 2, sites with 3 and 8 pages
        // give " 2/8 ".
        pages = std::max(pages, listing.totalPages);
        // "?" is shown only while no site gave a count and at least one site's pages are
        // uncounted; otherwise the caption is just " page ".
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

MergedList mergeListings(const std::vector<SiteListing>& listings) {
    std::vector<TextArray> links;
    std::vector<int32_t> counts;
    bool detailPages = false;
    for (const SiteListing& listing : listings) {
        links.push_back(listing.links);
        counts.push_back(listing.names.size());
        // Detail rows are built for every merged row once any site has detail-page rows, so their
        // positions line up with the merged names.
        detailPages = detailPages || !listing.detailRows.empty();
    }
    MergedList list;
    for (const MergedRow& row : mergeByInfoHash(links, counts)) {
        // No more rows than one site's page may give, so that the window
        // takes the list in as quickly as any page's.
        if (list.names.size() == kMaxRows) {
            // The cap is checked before each row is added, so the list holds at most kMaxRows; cut
            // is set only when a further row existed.
            list.cut = true;
            break;
        }
        const SiteListing& first = listings[row.site];
        list.names.append(first.names.at(row.result));
        // A link missing from the first site's links becomes an empty link, as does a missing
        // detail below.
        list.links.append(row.result <= first.links.size() ? first.links.at(row.result) : Text());
        // The note names every site that gave this hash, in site order, with names HTML-escaped;
        // it is added to the detail text and also kept on its own in siteNotes.
        Text note = gbkFromUtf8("<br>站点：");
        for (size_t i = 0; i < row.sites.size(); ++i) {
            if (i > 0) note += gbkFromUtf8("、");
            note += escapeHtml(listings[row.sites[i]].siteName);
        }
        list.details.append((row.result <= first.details.size() ? first.details.at(row.result) : Text()) + note);
        list.siteNotes.append(std::move(note));
        list.rowSites.push_back(row.site);
        if (!detailPages) continue;
        DetailPageRow detailRow;
        if (static_cast<size_t>(row.result) <= first.detailRows.size()) {
            // detailRows counts from 0 while results count from 1, so result 3 reads
            // detailRows[2].
            detailRow = first.detailRows[static_cast<size_t>(row.result - 1)];
        } else {
            detailRow.stage = DetailPageRow::Stage::arrived;  // its link came with the page
        }
        // site and result are set to this merged row's source, whatever the copied row held.
        detailRow.site = row.site;
        detailRow.result = row.result;
        list.detailRows.push_back(std::move(detailRow));
    }
    return list;
}

}  // namespace quillmoss
