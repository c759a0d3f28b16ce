/*
 * Checks one site profile from the command line against a page and reports what the search would
 * extract from it. The page is either fetched live with a keyword or read from a saved file.
 * checkSite loads the profile, reads the page and parses it with extractPage. When a keyword is
 * given, it also fetches the second page and, for profiles with detail pages, the first result's
 * own page. The findings go out as text or as one JSON object; the return value is 0 only when at
 * least one complete result was found and the detail-page check did not fail, and 1 otherwise.
 */
#include "search/site_check.h"

#include <fstream>
#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <variant>

#include "http/fetch.h"
#include "search/detail_fetches.h"
#include "search/fetch_failure.h"
#include "search/report.h"
#include "search/paging.h"
#include "session/link_schemes.h"
#include "sites/extraction.h"
#include "sites/html_text.h"
#include "sites/profile_loader.h"
#include "site_queries.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

// How many results the text report lists unless every result is asked for, and how many rows
// explainNoRows looks into.
constexpr int kShownResults = 3;
// The same ceiling as a fetched page.
constexpr std::streamsize kMaxSavedPage = 64 << 20;

std::string utf8Of(const Text& gbk) { return ansiToUtf8(gbk).bytes(); }

// A details block on one line: each tag stands for a blank, so that lines and
// list items do not run together, and runs of blanks become one.
std::string detailsLine(const Text& html) {
    // Writing "<" as " <" puts a blank before each tag; the loop then keeps a space only when the
    // line so far is not empty and does not already end in one, so "a   b " becomes "a b". Only '
    // ' is collapsed; tabs and line breaks pass through.
    const std::string text = utf8Of(htmlToDisplayText(replaceText(html, Text("<"), Text(" <"))));
    std::string line;
    for (char c : text) {
        if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
        line += c;
    }
    if (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// A page ready for extraction, or, when page is empty, the reason in problem; charset says which
// character set was chosen and why.
struct ReadPage {
    std::optional<Text> page;
    Text address;  // where relative links on it point from
    std::string problem;
    CharsetChoice charset;
};

ReadPage unread(std::string problem) {
    ReadPage read;
    read.problem = std::move(problem);
    return read;
}

// A saved page is read by the same rule as a fetched one; `pageCharset`
// stands for the header it lost.
ReadPage readSavedPage(const std::string& path, const SiteProfile& profile,
                       const std::optional<std::string>& pageCharset) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return unread(path + ": cannot be opened");
    // Read up to one byte past the ceiling, in steps, so that a small page
    // costs what it holds and a larger one is told apart.
    std::string bytes;
    char chunk[1 << 16];
    // The loop ends at end of file, on error, or once the bytes exceed kMaxSavedPage; the last
    // chunk may carry the total past it, which the size check below turns away.
    while (file && static_cast<std::streamsize>(bytes.size()) <= kMaxSavedPage) {
        file.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<size_t>(file.gcount()));
    }
    // bad() marks a read error; reaching the end of the file only sets eofbit and failbit, which
    // are expected here.
    if (file.bad()) return unread(path + ": cannot be read");
    if (static_cast<std::streamsize>(bytes.size()) > kMaxSavedPage) return unread(path + ": larger than 64 MiB");
    DecodedPage decoded = decodePage(std::move(bytes), profile.pageCharset, pageCharset, "--page-charset");
    // Relative links on a saved page resolve against the profile's base address, since the page's
    // own address is not known.
    return {std::move(decoded.text), profile.baseAddress, {}, std::move(decoded.choice)};
}

ReadPage fetchLivePage(const std::string& keyword, const SiteProfile& profile, bool secondPage = false) {
    // The second page uses otherPageQuery with the number otherPageNumber gives for a step of +1
    // from page 1; the first uses firstPageQuery. The keyword arrives as UTF-8 and is converted
    // with gbkFromUtf8 before filling.
    const Text query = secondPage ? filledQuery(profile.otherPageQuery, profile, gbkFromUtf8(keyword),
                                                otherPageNumber(profile, 1, +1))
                                  : filledQuery(profile.firstPageQuery, profile, gbkFromUtf8(keyword),
                                                firstPageNumber(profile));
    SiteFetch fetched = fetchFromSite(profile, query);
    if (fetched.page) {
        return {std::move(fetched.page->body), std::move(fetched.page->address), {}, std::move(fetched.page->charset)};
    }
    // What the window would say of each address, without its time stamp:
    // the cause in words, not libcurl's text.
    std::string problems;
    const DateTime now = reportTime();
    const std::string stamp = utf8Of(toText(now));
    for (const FailedAttempt& attempt : fetched.failures) {
        const std::string message = utf8Of(fetchFailureMessage(attempt.outcome, {now, attempt.site, std::nullopt, indexSiteChoiceHelp()}));
        std::string lines;
        size_t from = 0;
        // Each message is split on "\n" with any trailing "\r" dropped, and empty lines and the
        // line equal to the formatted time are left out; the rest follow the attempt's URL as
        // "url:\nline\nline", one block per address.
        while (from < message.size()) {
            size_t end = message.find('\n', from);
            if (end == std::string::npos) end = message.size();
            std::string line = message.substr(from, end - from);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line != stamp) lines += "\n" + line;
            from = end + 1;
        }
        if (!problems.empty()) problems += "\n";
        problems += attempt.url.bytes() + ":" + lines;
    }
    return unread(std::move(problems));
}

// With detail pages the page's links are their addresses, which only have
// to be web addresses: the links themselves come from those pages.
bool acceptedLink(bool detailPages, const Text& link) { return detailPages ? isWebAddress(link) : isDownloadLink(link); }

// Positions count from 1, as every loop here does. A result is complete when its name is not empty
// and its link is accepted; a name past the last link is never complete.
bool isComplete(const ParsedPage& parsed, int32_t i, bool detailPages) {
    return i <= parsed.resultLinks.size() && !parsed.resultNames.at(i).empty() &&
           acceptedLink(detailPages, parsed.resultLinks.at(i));
}

// Only links the window's actions hand on count: a detail page's address or
// a .torrent file's is listed, but no action takes it.
int completeResults(const ParsedPage& parsed, bool detailPages) {
    int complete = 0;
    for (int32_t i = 1; i <= parsed.resultNames.size(); ++i) complete += isComplete(parsed, i, detailPages) ? 1 : 0;
    return complete;
}

// Empty links are not counted: only a link that is present but not accepted is refused.
int refusedLinks(const ParsedPage& parsed, bool detailPages) {
    int refused = 0;
    for (int32_t i = 1; i <= parsed.resultLinks.size(); ++i) {
        if (!parsed.resultLinks.at(i).empty() && !acceptedLink(detailPages, parsed.resultLinks.at(i))) ++refused;
    }
    return refused;
}

std::string jsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

struct Shown {
    std::string name, link, details;
};

// Link and details are filled only where their arrays reach position i and are left empty
// otherwise, since those arrays may be shorter than the names.
Shown shownResult(const ParsedPage& parsed, int32_t i) {
    Shown shown;
    shown.name = utf8Of(htmlToDisplayText(parsed.resultNames.at(i)));
    if (i <= parsed.resultLinks.size()) shown.link = utf8Of(parsed.resultLinks.at(i));
    if (i <= parsed.detailTexts.size()) shown.details = detailsLine(parsed.detailTexts.at(i));
    return shown;
}

void printFindings(const ParsedPage& parsed, bool detailPages, bool everyResult, std::ostream& out) {
    out << "names: " << parsed.resultNames.size() << "\n"
        << "links: " << parsed.resultLinks.size() << "\n"
        << "details: " << parsed.detailTexts.size() << "\n"
        << "skipped rows: " << parsed.skippedRows << "\n"
        << "complete results: " << completeResults(parsed, detailPages) << "\n"
        << "pager: " << utf8Of(parsed.pagerText) << "\n"
        << "says no results: " << (parsed.saysNoResults ? "yes" : "no") << "\n";
    if (parsed.readInPart) out << "read in part: a work bound stopped the reading before the page's end\n";
    if (detailPages) {
        out << "links: from each result's own page; the addresses of those pages are listed here\n";
        if (const int refused = refusedLinks(parsed, detailPages); refused > 0) {
            out << "warning: " << refused << " detail page address(es) are not http:// or https://, which alone are "
                << "fetched; those results are not complete\n";
        }
    } else if (const int refused = refusedLinks(parsed, detailPages); refused > 0) {
        out << "warning: " << refused << " link(s) are not magnet:, thunder: or ed2k:, which alone the window's "
            << "actions accept; those results are not complete\n";
    }
    // Without --all, at most kShownResults results are shown: with 10 names, 3 are printed and the
    // last line says 7 more.
    const int32_t shown = everyResult ? parsed.resultNames.size() : std::min<int32_t>(kShownResults, parsed.resultNames.size());
    for (int32_t i = 1; i <= shown; ++i) {
        const Shown result = shownResult(parsed, i);
        out << i << ". " << result.name << "\n";
        if (i <= parsed.resultLinks.size()) {
            // A link is marked refused only when it is present and its result is not complete.
            out << "   link: " << result.link << (isComplete(parsed, i, detailPages) || result.link.empty() ? "" : "  (refused by the actions)")
                << "\n";
        }
        if (i <= parsed.detailTexts.size()) out << "   details: " << result.details << "\n";
    }
    if (shown < parsed.resultNames.size()) out << "(" << parsed.resultNames.size() - shown << " more; --all prints them)\n";
}

void printJson(const ParsedPage& parsed, bool detailPages, const CharsetChoice& charset,
               const std::optional<std::string>& secondPage, const std::optional<std::string>& detailPage,
               std::ostream& out) {
    // Every count of the text report appears here too, plus refused_links, and every result is
    // listed rather than the first kShownResults.
    out << "{\"charset\": " << jsonString(std::string(charset.charset)) << ", \"names\": " << parsed.resultNames.size()
        << ", \"links\": " << parsed.resultLinks.size() << ", \"details\": " << parsed.detailTexts.size()
        << ", \"skipped_rows\": " << parsed.skippedRows << ", \"complete_results\": " << completeResults(parsed, detailPages)
        << ", \"refused_links\": " << refusedLinks(parsed, detailPages) << ", \"pager\": " << jsonString(utf8Of(parsed.pagerText))
        << ", \"says_no_results\": " << (parsed.saysNoResults ? "true" : "false")
        << ", \"read_in_part\": " << (parsed.readInPart ? "true" : "false");
    if (secondPage) out << ", \"second_page\": " << jsonString(*secondPage);
    if (detailPage) out << ", \"detail_page\": " << jsonString(*detailPage);
    out << ", \"results\": [";
    for (int32_t i = 1; i <= parsed.resultNames.size(); ++i) {
        const Shown result = shownResult(parsed, i);
        out << (i == 1 ? "" : ", ") << "{\"name\": " << jsonString(result.name) << ", \"link\": " << jsonString(result.link)
            << ", \"details\": " << jsonString(result.details) << ", \"complete\": " << (isComplete(parsed, i, detailPages) ? "true" : "false")
            << "}";
    }
    out << "]}\n";
}

// Why a rows profile found nothing: how many nodes its row expression
// selects, and for the first rows whether the name and the link came out
// empty. Each question is the same extraction with the other field made a
// constant, so that the answer is what the search itself would read.
void explainNoRows(const RowsExtraction& rows, const Text& page, const Text& address, std::ostream& out) {
    // A field whose expression is the constant 'x' never comes out empty, so with both fields
    // constant each node the row expression selects gives one result.
    const RowField constant{"'x'", {}, {}};
    RowsExtraction probe = rows;
    probe.name = constant;
    probe.link = constant;
    const int32_t selected = extractRows(probe, page, address).resultNames.size();
    out << "row: \"" << rows.rowPath << "\" selected " << selected << " node(s)\n";
    for (int32_t i = 1; i <= std::min<int32_t>(selected, kShownResults); ++i) {
        RowsExtraction one = rows;
        // Wrapping the row expression as "(path)[i]" selects only its i-th node, so "//tr" for row
        // 2 becomes "(//tr)[2]"; one result back means the field not made constant was found.
        one.rowPath = "(" + rows.rowPath + ")[" + std::to_string(i) + "]";
        one.link = constant;
        const bool hasName = extractRows(one, page, address).resultNames.size() == 1;
        one.link = rows.link;
        one.name = constant;
        const bool hasLink = extractRows(one, page, address).resultNames.size() == 1;
        out << "row " << i << ": name " << (hasName ? "found" : "empty") << ", link " << (hasLink ? "found" : "empty")
            << "\n";
    }
}

// Live, the first complete result's own page is fetched and read as the
// window reads it; a saved page holds no detail page, so offline it is only
// said where the links come from.
std::string checkFirstDetailPage(const SiteProfile& profile, const ParsedPage& parsed, bool live, bool& worked) {
    // worked stays true when nothing could be checked, so an offline check is not failed here; it
    // turns false once a live check begins and true again only on success.
    worked = true;
    if (!live) {
        return "not checked: the links come from each result's own page, which a saved result page does not hold "
               "(--keyword fetches the first one)";
    }
    int32_t first = 0;
    // The loop stops at the first position whose link is a web address, since detail pages are
    // assumed; first stays 0 when there is none.
    for (int32_t i = 1; i <= parsed.resultNames.size() && first == 0; ++i) first = isComplete(parsed, i, true) ? i : 0;
    worked = false;
    if (first == 0) return "not read: the page lists no result with the address of its own page";
    const Text& address = parsed.resultLinks.at(first);
    const std::optional<DetailPageRead> read = readDetailPage(profile, address);
    // No read at all is reported as stopped; a read with an empty link reports its own failure
    // text.
    if (!read || read->link.empty()) {
        return "did not work: " + address.bytes() + ": " + (read ? utf8Of(read->failure) : std::string("stopped"));
    }
    if (!isDownloadLink(read->link)) {
        return "did not work: " + address.bytes() + " gave " + utf8Of(read->link) +
               ", which is not magnet:, thunder: or ed2k: and which the window's actions refuse";
    }
    worked = true;
    return "worked: " + address.bytes() + " gave " + utf8Of(read->link);
}

}  // namespace

int checkSite(const SiteCheckRequest& request, std::ostream& out, std::ostream& err) {
    const ProfileLoad load = loadProfileFile(request.profileFile);
    if (!load.profile) {
        err << load.error.text() << "\n";
        return 1;
    }
    const SiteProfile& profile = *load.profile;
    // With --json the output is the one object a script reads, nothing before it.
    if (!request.json) out << request.profileFile << ": profile \"" << profile.id << "\" (" << profile.name << ") loaded\n";
    // A saved page wins over a live fetch; a live fetch with no keyword fills the query with an
    // empty one.
    const ReadPage read = request.savedPage ? readSavedPage(*request.savedPage, profile, request.pageCharset)
                                            : fetchLivePage(request.keyword.value_or(std::string()), profile);
    if (!read.page) {
        err << read.problem << "\n";
        return 1;
    }
    const ParsedPage parsed = extractPage(profile, *read.page, read.address);
    const bool detailPages = profile.detailPages.has_value();
    std::optional<std::string> secondPage;
    // The second page is checked whenever a keyword is given; it worked when it held at least one
    // complete result.
    if (request.keyword) {
        const ReadPage second = fetchLivePage(*request.keyword, profile, true);
        if (!second.page) {
            secondPage = "not read: " + second.problem;
        } else {
            const int complete = completeResults(extractPage(profile, *second.page, second.address), detailPages);
            secondPage = (complete > 0 ? "worked: " : "did not work: ") + std::to_string(complete) + " complete result(s) at " +
                         second.address.bytes();
        }
    }
    std::optional<std::string> detailPage;
    bool detailPageWorked = true;
    // The detail page is fetched only when a keyword is given; otherwise checkFirstDetailPage only
    // says where the links come from.
    if (detailPages) detailPage = checkFirstDetailPage(profile, parsed, request.keyword.has_value(), detailPageWorked);
    if (request.json) {
        printJson(parsed, detailPages, read.charset, secondPage, detailPage, out);
    } else {
        out << "charset: " << read.charset.charset << ", " << read.charset.reason << "\n";
        if (!read.charset.note.empty()) out << "note: " << read.charset.note << "\n";
        printFindings(parsed, detailPages, request.everyResult, out);
        if (secondPage) out << "second page: " << *secondPage << "\n";
        if (detailPage) out << "detail page: " << *detailPage << "\n";
        const auto* rows = std::get_if<RowsExtraction>(&profile.extraction);
        // Only for row-based profiles, in text mode, and only when the page gave no complete
        // result.
        if (rows != nullptr && completeResults(parsed, detailPages) == 0) explainNoRows(*rows, *read.page, read.address, out);
    }
    // Success needs at least one complete result and a detail-page check that did not fail; a
    // failed detail page is reported ahead of a missing result.
    if (completeResults(parsed, detailPages) > 0 && detailPageWorked) return 0;
    if (!detailPageWorked) {
        err << "the first result's own page gave no link the window's actions accept\n";
        return 1;
    }
    err << (detailPages ? "no complete result (a name with the address of its own page) was found\n"
                        : "no complete result (a name with a link the window's actions accept) was found\n");
    return 1;
}

}  // namespace quillmoss
