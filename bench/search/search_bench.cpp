// A search command from its start to the list filled and the summary written,
// over loopback, with a stand-in window that keeps rows as the window's
// shadow model does; then the same command taken apart (fetch, parse, fill
// and report) to show where the time goes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <mutex>
#include <string>
#include <variant>

#include "demo-site/catalogue.h"
#include "demo-site/pages.h"
#include "http/fetch.h"
#include "recording_controls.h"
#include "regex/regex_matcher.h"
#include "search/commands.h"
#include "search/report.h"
#include "search/search_testing.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "sites/extraction.h"
#include "sites/profile_loader.h"
#include "support/test_server.h"
#include "text/codepage.h"
#include "support/site_choice.h"

namespace {

// A page read as the built-in profile reads it.
quillmoss::ParsedPage parsePage(const quillmoss::Text& page) {
    return quillmoss::extractPage(quillmoss::builtInProfile(), page, quillmoss::Text());
}

}  // namespace

namespace {

using namespace quillmoss;

// A page in the demo site's layout, leaner per result (one tracker, no
// cloud-play line) so that 10,000 results come to about 5 MiB, with
// `padding` bytes of the scripts and navigation real index pages carry.
std::string resultPage(int results, size_t padding) {
    const auto& catalogue = demo::catalogue();
    // The head script grows one whole line at a time until it holds at least `padding` bytes, so
    // it can overshoot by up to one line. With `padding` 0 the loop never runs and the script
    // stays empty.
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>Quillmoss</title>\n<script>\n";
    while (html.size() < padding) html += "var nav = [\"首页\", \"电影\", \"剧集\", \"音乐\", \"软件\"]; // 导航 navigation\n";
    html += "</script>\n</head>\n<body>\n";
    for (int i = 0; i < results; ++i) {
        // Results cycle through the catalogue by index modulo its size, so any result count works.
        // Whenever `results` exceeds the catalogue's size, entries repeat.
        const demo::CatalogueEntry& entry = catalogue[static_cast<size_t>(i) % catalogue.size()];
        const std::string magnet = "magnet:?xt=urn:btih:" + entry.infoHash + "&dn=" + demo::percentEncode(entry.name) +
                                   "&tr=" + demo::percentEncode("udp://tracker.quillmoss.invalid:6969/announce");
        html += "<table><tr><td><a href=\"/detail?hash=" + entry.infoHash +
                "&amp;q=\">" + demo::htmlEscape(entry.name) + "</a></td></tr></table>\n";
        html += "<div><a onclick=\"return copyLink(this, f)\" href=\"" +
                demo::htmlEscape(magnet) + "\" title=\"magnet链接下载\">磁力链接</a></div>\n";
        html += "<div>[云端下载] 文件<pre>\n";
        // Pages of 10 or fewer results list every file of an entry. Larger pages list at most the
        // first file, which keeps the 10,000-result page lean.
        for (size_t f = 0; f < entry.files.size() && (results <= 10 || f < 1); ++f)
            html += demo::htmlEscape(entry.files[f].path) + "  " + demo::formatSize(entry.files[f].bytes) + "\n";
        html += "</pre></div>\n";
    }
    // The pager row always reads "1/10", whatever the result count.
    html += "<table class=\"pager\"><tr><td class=\"prev\">上一个</td><td>1/10</td><td class=\"next\">下一个</td></tr></table>\n";
    html += "</body>\n</html>\n";
    return html;
}

// A page served by a local test server built from a single 200 reply, with the page's byte count
// kept for the counters.
struct Site {
    explicit Site(std::string html)
        : size(html.size()),
          server(testsupport::Reply{testsupport::response(
              "HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8\r\n", html)}) {}
    // `size` is declared before `server`, so it is initialised first, while `html` is still whole.
    size_t size;
    testsupport::TestServer server;
};

Site& typicalSite() {
    // Function-local statics: each site and its server are built once, on first use, and shared by
    // every benchmark registered against them.
    static Site site(resultPage(10, 44 * 1024));
    return site;
}
Site& largeSite() {
    static Site site(resultPage(10000, 0));
    return site;
}

searchtest::RecordingControls& controls() {
    static searchtest::RecordingControls instance;
    return instance;
}

// `std::call_once` runs the HTTP set-up, the search-state creation and the control install once
// per process, however many benchmarks call `prepare`.
void prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        initHttp();
        createSearchState();
        installControls(&controls());
    });
}

// Reads the number after a field's name in /proc/self/status, or returns 0 when the field is
// absent. `rfind(field, 0) == 0` is a prefix test. `stol` skips the whitespace and stops at " kB",
// so "VmRSS:   12345 kB" yields 12345.
long statusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return 0;
}

// The whole command; the peak resident-memory growth of one run is reported.
void searchCommand(benchmark::State& state, Site& site) {
    prepare();
    // Points the search at this site's server root.
    testsupport::useIndexSite(Text(site.server.url("").c_str()));
    searchFirstPage();  // warm: the state holds a page, as after an earlier search
    long peakGrowth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        { std::ofstream("/proc/self/clear_refs") << "5"; }  // restart the peak count
        // After "5" is written to clear_refs, VmHWM restarts from the current RSS. The high-water
        // mark after the search, minus this reading, is therefore the growth caused by that run
        // alone. Timing is paused so these file reads are not counted.
        const long before = statusKiB("VmRSS:");
        state.ResumeTiming();
        searchFirstPage();
        state.PauseTiming();
        // Keeps the largest growth over all iterations, in KiB; it is divided by 1024 for the MiB
        // counter below.
        peakGrowth = std::max(peakGrowth, statusKiB("VmHWM:") - before);
        state.ResumeTiming();
    }
    // The rows are those left by the last iteration. When there are none, the control's last
    // status is reported instead of the timings.
    if (controls().rows().empty()) {
        // Kept static so the character buffer handed to `SkipWithError` outlives this function.
        static std::string why;
        why = "no rows: " + ansiToUtf8(toText(controls().lastStatus())).bytes();
        state.SkipWithError(why.c_str());
    }
    state.counters["page_bytes"] = static_cast<double>(site.size);
    state.counters["rows"] = static_cast<double>(controls().rows().size());
    state.counters["peak_growth_MiB"] = static_cast<double>(peakGrowth) / 1024.0;
}

void fetchOnly(benchmark::State& state, Site& site) {
    prepare();
    // Times the HTTP exchange alone, with no parsing or filling.
    const Text url(site.server.url("/search?info_hash=&q=").c_str());
    for (auto _ : state) benchmark::DoNotOptimize(fetchUrl(url));
}

// Fetches the page once, outside the timing, for the benchmarks that start from its text.
Text pageOf(Site& site) { return fetchUrl(Text(site.server.url("/").c_str())); }

void parseOnly(benchmark::State& state, Site& site) {
    prepare();
    const Text page = pageOf(site);
    for (auto _ : state) benchmark::DoNotOptimize(parsePage(page));
}

// `std::get` throws `std::bad_variant_access` if the built-in profile's extraction is not the
// markers kind.
const MarkersExtraction& seedMarkers() { return std::get<MarkersExtraction>(builtInProfile().extraction); }

// `step` is a plain function pointer; the captureless lambdas in the registrations below convert
// to it.
void parseStep(benchmark::State& state, Site& site, TextArray (*step)(const Text&)) {
    prepare();
    const Text page = pageOf(site);
    for (auto _ : state) benchmark::DoNotOptimize(step(page));
}

// The regular-expression engine alone, as the name step drives it.
void nameMatchesOnly(benchmark::State& state, Site& site) {
    prepare();
    const Text page = pageOf(site);
    // Matches the name anchors `resultPage` writes: the detail link's "&amp;q=", then the escaped
    // name up to the closing table tags. With `global` set, the pattern can match once per result.
    const Text pattern("&amp;q=(.*)\">(.*)</a></td></tr></table>");
    ExecuteOptions options;
    options.caseSensitive = false;
    options.multiline = false;
    options.global = true;
    for (auto _ : state) {
        // A fresh matcher is built each iteration, so its construction is timed along with the
        // match.
        RegexMatcher matcher;
        matcher.execute(pattern, page, options);
        for (int32_t i = 1; i <= matcher.matchCount(); ++i) benchmark::DoNotOptimize(matcher.matchText(i));
    }
}

void fillAndReport(benchmark::State& state, Site& site) {
    prepare();
    const Text page = pageOf(site);
    // Parsed once, outside the timing. Its names and links are copied into the shared state under
    // the state mutex before the loop reads them.
    ParsedPage parsed = parsePage(page);
    {
        std::lock_guard lock(searchStateMutex());
        searchState().pageText = page;
        searchState().resultNames = parsed.resultNames;
        searchState().resultLinks = parsed.resultLinks;
    }
    for (auto _ : state) {
        // Each iteration holds the state mutex across the fill and the report, which both work
        // from the shared state set above.
        std::lock_guard lock(searchStateMutex());
        fillResultList();
        reportFirstPage({}, parsed.pagerText);
    }
}

// Fixed iteration counts bound the whole-command runs: 200 for the typical page, 10 for the large
// one.
BENCHMARK_CAPTURE(searchCommand, typical_10_results, typicalSite())->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK_CAPTURE(searchCommand, large_10000_results, largeSite())->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(fetchOnly, typical, typicalSite())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fetchOnly, large, largeSite())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseOnly, typical, typicalSite())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseOnly, large, largeSite())->Unit(benchmark::kMillisecond);
// Each markers step run alone on the large page (detail blocks, names, then links) shows which
// part of the parse costs the most.
BENCHMARK_CAPTURE(parseStep, large_details, largeSite(),
                  [](const Text& page) { return markerDetailBlocks(seedMarkers(), page); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseStep, large_names, largeSite(),
                  [](const Text& page) { return markerResultNames(seedMarkers(), page); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parseStep, large_links, largeSite(),
                  [](const Text& page) { return markerResultLinks(seedMarkers(), page); })
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(nameMatchesOnly, large, largeSite())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fillAndReport, large, largeSite())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
