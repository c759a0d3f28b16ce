#include "search/site_check.h"

#include <fstream>
#include <algorithm>
#include <ostream>
#include <string>
#include <utility>

#include "http/fetch.h"
#include "search/fetch_failure.h"
#include "search/report.h"
#include "sites/extraction.h"
#include "sites/html_text.h"
#include "sites/profile_loader.h"
#include "site_queries.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

constexpr int kShownResults = 3;
// The same ceiling as a fetched page.
constexpr std::streamsize kMaxSavedPage = 64 << 20;

std::string utf8Of(const Text& gbk) { return ansiToUtf8(gbk).bytes(); }

// A details block on one line: each tag stands for a blank, so that lines and
// list items do not run together, and runs of blanks become one.
std::string detailsLine(const Text& html) {
    const std::string text = utf8Of(htmlToDisplayText(replaceText(html, Text("<"), Text(" <"))));
    std::string line;
    for (char c : text) {
        if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
        line += c;
    }
    if (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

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
    while (file && static_cast<std::streamsize>(bytes.size()) <= kMaxSavedPage) {
        file.read(chunk, sizeof chunk);
        bytes.append(chunk, static_cast<size_t>(file.gcount()));
    }
    if (file.bad()) return unread(path + ": cannot be read");
    if (static_cast<std::streamsize>(bytes.size()) > kMaxSavedPage) return unread(path + ": larger than 64 MiB");
    DecodedPage decoded = decodePage(std::move(bytes), profile.pageCharset, pageCharset, "--page-charset");
    return {std::move(decoded.text), profile.baseAddress, {}, std::move(decoded.choice)};
}

ReadPage fetchLivePage(const std::string& keyword, const SiteProfile& profile) {
    const Text query = filledQuery(profile.firstPageQuery, profile, gbkFromUtf8(keyword), Text("1"));
    SiteFetch fetched = fetchFromSite(profile, query);
    if (fetched.page) {
        return {std::move(fetched.page->body), std::move(fetched.page->address), {}, std::move(fetched.page->charset)};
    }
    // What the window would say of each address, without its time stamp:
    // the cause in words, not libcurl's text.
    std::string problems;
    for (const FailedAttempt& attempt : fetched.failures) {
        std::string message = utf8Of(fetchFailureMessage(attempt.outcome, {reportTime(), attempt.site, std::nullopt}));
        message = message.substr(std::min(message.size(), message.find('\n') + 1));
        message.erase(std::remove(message.begin(), message.end(), '\r'), message.end());
        while (!message.empty() && message.back() == '\n') message.pop_back();
        if (!problems.empty()) problems += "\n";
        problems += attempt.url.bytes() + ":\n" + message;
    }
    return unread(std::move(problems));
}

int completeResults(const ParsedPage& parsed) {
    int complete = 0;
    const int32_t rows = std::min(parsed.resultNames.size(), parsed.resultLinks.size());
    for (int32_t i = 1; i <= rows; ++i) {
        if (!parsed.resultNames.at(i).empty() && !parsed.resultLinks.at(i).empty()) ++complete;
    }
    return complete;
}

void printFindings(const ParsedPage& parsed, std::ostream& out) {
    out << "names: " << parsed.resultNames.size() << "\n"
        << "links: " << parsed.resultLinks.size() << "\n"
        << "details: " << parsed.detailTexts.size() << "\n"
        << "skipped rows: " << parsed.skippedRows << "\n"
        << "complete results: " << completeResults(parsed) << "\n"
        << "pager: " << utf8Of(parsed.pagerText) << "\n"
        << "says no results: " << (parsed.saysNoResults ? "yes" : "no") << "\n";
    if (parsed.readInPart) out << "read in part: a work bound stopped the reading before the page's end\n";
    const int32_t shown = std::min<int32_t>(kShownResults, parsed.resultNames.size());
    for (int32_t i = 1; i <= shown; ++i) {
        out << i << ". " << utf8Of(htmlToDisplayText(parsed.resultNames.at(i))) << "\n";
        if (i <= parsed.resultLinks.size()) out << "   link: " << utf8Of(parsed.resultLinks.at(i)) << "\n";
        if (i <= parsed.detailTexts.size()) {
            out << "   details: " << detailsLine(parsed.detailTexts.at(i)) << "\n";
        }
    }
}

}  // namespace

int checkSite(const SiteCheckRequest& request, std::ostream& out, std::ostream& err) {
    const ProfileLoad load = loadProfileFile(request.profileFile);
    if (!load.profile) {
        err << load.error.text() << "\n";
        return 1;
    }
    const SiteProfile& profile = *load.profile;
    out << request.profileFile << ": profile \"" << profile.id << "\" (" << profile.name << ") loaded\n";
    const ReadPage read = request.savedPage ? readSavedPage(*request.savedPage, profile, request.pageCharset)
                                            : fetchLivePage(request.keyword.value_or(std::string()), profile);
    if (!read.page) {
        err << read.problem << "\n";
        return 1;
    }
    out << "charset: " << read.charset.charset << ", " << read.charset.reason << "\n";
    if (!read.charset.note.empty()) out << "note: " << read.charset.note << "\n";
    const ParsedPage parsed = extractPage(profile, *read.page, read.address);
    printFindings(parsed, out);
    if (completeResults(parsed) > 0) return 0;
    err << "no complete result (a name with its link) was found\n";
    return 1;
}

}  // namespace quillmoss
