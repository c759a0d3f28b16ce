// One page's work side by side with its floor: the UTF-8 body to GBK, then
// detail blocks, names and links, against the least that work implies (one
// ICU conversion of the body to GBK, two of the GBK text to UTF-16, one pass
// over the bytes), measured alternately in this binary on the same page.
// Prints one row per page for scripts/bench.sh:
//   <work> <ours ms> <floor ms or -> <names> <links> <details>
// Two kinds of row stand beside something else than a floor, named in their
// third column as "<label>:<ms>": the markers strategy through a profile read
// from a file, beside the compiled-in markers ("compiled-in"); the rows
// strategy, beside the markers work on the 1 MiB page of the same number of
// results ("markers").
// The rows strategy also runs with the shipped demo-table profile on pages
// of the demo site's table layout (50 results, and 1 MiB), each row naming
// the page it read as "@<page>" in the third column, for the lxml peer.
// With --write-pages DIR it also writes the pages' UTF-8 bytes there
// (typical.html, table50.html, table1MiB.html), for the peer scripts. With
// --profile typical|large|floor|rows|demo-table it runs only our work on
// that page (or the floor on the large one, or the rows strategy on the
// table pages), many times, for a profiler (valgrind --tool=callgrind).
// With --demo-table-only it prints only the rows of the demo table pages.
#include <unicode/ucnv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <variant>
#include <functional>
#include <string>
#include <vector>

#include "demo-site/catalogue.h"
#include "demo-site/pages.h"
#include "demo-site/table_pages.h"
#include "profile_test_texts.h"
#include "sites/extraction.h"
#include "sites/profile_catalogue.h"
#include "sites/profile_loader.h"
#include "text/codepage.h"

namespace {

// A page read as the chosen profile reads it.
quillmoss::ParsedPage parsePage(const quillmoss::Text& page) {
    return quillmoss::extractPage(*quillmoss::chosenProfile(), page, quillmoss::Text());
}

}  // namespace

namespace {

using namespace quillmoss;
using Clock = std::chrono::steady_clock;

const char kPageStart[] = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n";

// A result's magnet link with one tracker.
std::string leanMagnet(const demo::CatalogueEntry& entry) {
    return "magnet:?xt=urn:btih:" + entry.infoHash + "&dn=" + demo::percentEncode(entry.name) +
           "&tr=" + demo::percentEncode("udp://tracker.quillmoss.invalid:6969/announce");
}

// A page in the demo site's layout, leaner per result (one tracker, one
// file), so that 2,000 results come to about 1 MiB and 10,000 to about 5.
std::string leanPage(int results) {
    const auto& catalogue = demo::catalogue();
    std::string html = kPageStart;
    for (int i = 0; i < results; ++i) {
        const demo::CatalogueEntry& entry = catalogue[static_cast<size_t>(i) % catalogue.size()];
        const std::string magnet = leanMagnet(entry);
        html += "<table><tr><td><a href=\"/detail?hash=" + entry.infoHash + "&amp;q=\">" +
                demo::htmlEscape(entry.name) + "</a></td></tr></table>\n";
        html += "<div><a onclick=\"return copyLink(this, f)\" href=\"" + demo::htmlEscape(magnet) +
                "\" title=\"magnet链接下载\">磁力链接</a></div>\n";
        html += "<div>[云端下载] 文件<pre>\n" + demo::htmlEscape(entry.files.front().path) + "  " +
                demo::formatSize(entry.files.front().bytes) + "\n</pre></div>\n";
    }
    html += "<table class=\"pager\"><tr><td>上一个</td><td>1/10</td><td>下一个</td></tr></table>\n</body>\n</html>\n";
    return html;
}

// The same results laid out one table per result, names and links in cells,
// for the rows strategy; 2,000 results come to about 1 MiB as well.
std::string tablePage(int results) {
    const auto& catalogue = demo::catalogue();
    std::string html = kPageStart;
    for (int i = 0; i < results; ++i) {
        const demo::CatalogueEntry& entry = catalogue[static_cast<size_t>(i) % catalogue.size()];
        const std::string magnet = leanMagnet(entry);
        html += "<table class=\"result\">\n<tr><td class=\"name\"><a href=\"/detail?hash=" + entry.infoHash +
                "\">" + demo::htmlEscape(entry.name) + "</a></td><td class=\"size\">" +
                demo::formatSize(entry.files.front().bytes) + "</td></tr>\n<tr><td class=\"links\"><a href=\"" +
                demo::htmlEscape(magnet) + "\">磁力链接</a></td></tr>\n<tr><td class=\"files\"><pre>" +
                demo::htmlEscape(entry.files.front().path) + "</pre></td></tr>\n</table>\n";
    }
    html += "<div class=\"pager\">第 1 / 10 页</div>\n</body>\n</html>\n";
    return html;
}

RowsExtraction tableRows() {
    RowsExtraction rows;
    rows.rowPath = "//table[@class='result']";
    rows.name = RowField{".//td[@class='name']/a", "", {FieldFilter{FilterKind::trim, {}, {}}}};
    rows.link = RowField{".//td[@class='links']/a", "href", {}};
    rows.details = RowField{".//td[@class='files']", "", {}};
    rows.size = RowField{".//td[@class='size']", "", {}};
    rows.pager = RowField{"//div[@class='pager']", "", {FieldFilter{FilterKind::regexCapture, Text("\\d+ / \\d+"), {}}}};
    return rows;
}

// Ten results as the demo site serves a page.
std::string typicalPage() {
    demo::ResultPage page;
    const auto& catalogue = demo::catalogue();
    for (size_t i = 0; i < 10; ++i) page.results.push_back(&catalogue[i]);
    page.totalResults = 300;
    page.pageCount = 30;
    return demo::renderResultPage(page);
}

// What the tool does with a page body once it has arrived.
ParsedPage ourWork(const std::string& utf8) {
    ByteBuffer converted = utf8ToAnsi(ByteBuffer(utf8));
    return parsePage(Text(std::move(converted.bytes())));
}

ParsedPage rowsWork(const RowsExtraction& rows, const std::string& utf8) {
    ByteBuffer converted = utf8ToAnsi(ByteBuffer(utf8));
    return extractRows(rows, Text(std::move(converted.bytes())), Text("http://127.0.0.1:47810/table"));
}

// The floor; returns something of each step so that none is left out.
size_t floorWork(const std::string& utf8) {
    UErrorCode err = U_ZERO_ERROR;
    thread_local UConverter* gbk = ucnv_open("windows-936-2000", &err);
    thread_local UConverter* utf8Converter = ucnv_open("UTF-8", &err);
    std::string bytes(utf8.size() * 2, '\0');
    char* target = bytes.data();
    const char* source = utf8.data();
    ucnv_convertEx(gbk, utf8Converter, &target, bytes.data() + bytes.size(), &source, utf8.data() + utf8.size(),
                   nullptr, nullptr, nullptr, nullptr, true, true, &err);
    bytes.resize(static_cast<size_t>(target - bytes.data()));
    size_t sum = 0;
    for (int step = 0; step < 2; ++step) {
        std::u16string units(bytes.size(), u'\0');
        sum += static_cast<size_t>(ucnv_toUChars(gbk, units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                                 static_cast<int32_t>(bytes.size()), &err));
    }
    sum += static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '<'));
    return U_SUCCESS(err) ? sum : 0;
}

double millisecondsOf(const std::function<void()>& work, int repeat) {
    const auto start = Clock::now();
    for (int i = 0; i < repeat; ++i) work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / repeat;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Ours and the floor alternately, `rounds` times, each round `repeat` runs.
void printRow(const char* work, const std::string& utf8, int rounds, int repeat, bool withFloor) {
    const ParsedPage parsed = ourWork(utf8);
    volatile size_t sink = floorWork(utf8);
    std::vector<double> ours, floors;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(millisecondsOf([&] { ParsedPage p = ourWork(utf8); }, repeat));
        if (withFloor) floors.push_back(millisecondsOf([&] { sink = sink + floorWork(utf8); }, repeat));
    }
    char floorText[32] = "-";
    if (withFloor) std::snprintf(floorText, sizeof floorText, "%.4f", median(floors));
    std::printf("%s %.4f %s %d %d %d\n", work, median(ours), floorText, parsed.resultNames.size(),
                parsed.resultLinks.size(), parsed.detailTexts.size());
}

// The seed layout written as a profile file, as a user would write it.
const std::string kSeedLayoutFile = R"toml(schema = 1
id = "seed"
name = "Seed layout"
address = "http://127.0.0.1:47810"
no_results = "no results"

[query]
first_page = "/search?info_hash=&q={keyword}"
other_pages = "/search?q={keyword}&p={page}"

)toml" + quillmoss::testing::kSeedLayoutMarkers;

// The markers strategy as it was compiled in: the seed layout's markers
// called directly, with no profile chosen, looked up or dispatched.
ParsedPage compiledInWork(const std::string& utf8) {
    ByteBuffer converted = utf8ToAnsi(ByteBuffer(utf8));
    return extractMarkers(std::get<MarkersExtraction>(builtInProfile().extraction),
                          Text(std::move(converted.bytes())));
}

// Our work with the seed layout read from a file and chosen as the profile,
// beside the compiled-in work, alternately. The third column is
// "compiled-in:<ms>".
void printProfileRow(const char* work, const std::string& utf8, int rounds, int repeat) {
    const ProfileLoad load = parseProfile(kSeedLayoutFile, "seed.toml");
    if (!load.profile) {
        std::fprintf(stderr, "page_bench: %s\n", load.error.text().c_str());
        std::exit(1);
    }
    chooseProfile(std::make_shared<SiteProfile>(*load.profile));
    const ParsedPage parsed = ourWork(utf8);
    std::vector<double> ours, compiled;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(millisecondsOf([&] { ParsedPage p = ourWork(utf8); }, repeat));
        compiled.push_back(millisecondsOf([&] { ParsedPage p = compiledInWork(utf8); }, repeat));
    }
    chooseProfile(nullptr);
    std::printf("%s %.4f compiled-in:%.4f %d %d %d\n", work, median(ours), median(compiled),
                parsed.resultNames.size(), parsed.resultLinks.size(), parsed.detailTexts.size());
}

// The rows strategy on the table page and the markers strategy on the lean
// page alternately, as printRow does with the floor.
void printRowsStrategyRow(int results, int rounds, int repeat) {
    const RowsExtraction rows = tableRows();
    const std::string table = tablePage(results);
    const std::string lean = leanPage(results);
    const ParsedPage parsed = rowsWork(rows, table);
    std::vector<double> ours, markers;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(millisecondsOf([&] { ParsedPage p = rowsWork(rows, table); }, repeat));
        markers.push_back(millisecondsOf([&] { ParsedPage p = ourWork(lean); }, repeat));
    }
    std::printf("1MiB_rows_strategy %.4f markers:%.4f %d %d %d\n", median(ours), median(markers),
                parsed.resultNames.size(), parsed.resultLinks.size(), parsed.detailTexts.size());
}

// A page of the demo site's table layout (UTF-8) with `results` results,
// the catalogue repeated as often as it takes; 50 is a typical page, about
// 1,000 make 1 MiB.
std::string demoTablePage(int results) {
    demo::ResultPage page;
    const auto& catalogue = demo::catalogue();
    for (int i = 0; i < results; ++i) page.results.push_back(&catalogue[static_cast<size_t>(i) % catalogue.size()]);
    page.totalResults = results * 12;
    page.pageNumber = 2;
    page.pageCount = 12;
    return demo::renderTablePage(page, demo::kUtf8Table);
}

// The results that bring the demo table page to about 1 MiB.
int demoTableResultsPerMiB() {
    const double perResult = static_cast<double>(demoTablePage(100).size()) / 100.0;
    return static_cast<int>((1 << 20) / perResult);
}

RowsExtraction shippedDemoTableRows() {
    const ProfileLoad load = loadProfileFile(QUILLMOSS_SHIPPED_SITES_DIR "/demo-table.toml");
    if (!load.profile || !std::holds_alternative<RowsExtraction>(load.profile->extraction)) {
        std::fprintf(stderr, "page_bench: demo-table.toml: %s\n", load.error.text().c_str());
        std::exit(1);
    }
    return std::get<RowsExtraction>(load.profile->extraction);
}

// What the tool does with a body of the demo table layout once it has
// arrived, with the shipped profile: the page's text for the window, and the
// rows read from its UTF-8 bytes.
ParsedPage demoTableWork(const RowsExtraction& rows, const std::string& utf8) {
    ByteBuffer converted = utf8ToAnsi(ByteBuffer(utf8));
    const Text page(std::move(converted.bytes()));
    WorkBudget budget = WorkBudget::forPage(page.view().size());
    return extractRows(rows, page, utf8, Text("http://127.0.0.1:47810/table/search?q=x"), budget);
}

// The rows strategy with the shipped demo-table profile, for the lxml peer
// to stand beside; the third column "@<page>" names the page file that
// scripts/bench.sh hands the peer.
void printDemoTableRow(const char* work, const char* pageName, const std::string& utf8, int rounds, int repeat) {
    const RowsExtraction rows = shippedDemoTableRows();
    const ParsedPage parsed = demoTableWork(rows, utf8);
    std::vector<double> ours;
    for (int r = 0; r < rounds; ++r) {
        ours.push_back(millisecondsOf([&] { ParsedPage p = demoTableWork(rows, utf8); }, repeat));
    }
    std::printf("%s %.4f @%s %d %d %d\n", work, median(ours), pageName, parsed.resultNames.size(),
                parsed.resultLinks.size(), parsed.detailTexts.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string typical = typicalPage();
    const std::string table50 = demoTablePage(50);
    const std::string tableMiB = demoTablePage(demoTableResultsPerMiB());
    if (argc == 3 && std::strcmp(argv[1], "--profile") == 0 && std::strcmp(argv[2], "demo-table") == 0) {
        const RowsExtraction rows = shippedDemoTableRows();
        for (int i = 0; i < 5; ++i) ParsedPage p = demoTableWork(rows, tableMiB);
        for (int i = 0; i < 100; ++i) ParsedPage p = demoTableWork(rows, table50);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--profile") == 0 && std::strcmp(argv[2], "rows") == 0) {
        const std::string page = tablePage(2000);
        const RowsExtraction rows = tableRows();
        for (int i = 0; i < 5; ++i) ParsedPage p = rowsWork(rows, page);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--profile") == 0) {
        const bool large = std::strcmp(argv[2], "typical") != 0;
        const std::string page = large ? leanPage(2000) : typical;
        size_t sink = 0;
        for (int i = 0; i < (large ? 5 : 500); ++i) {
            if (std::strcmp(argv[2], "floor") == 0) sink += floorWork(page);
            else ParsedPage p = ourWork(page);
        }
        return sink == 1 ? 1 : 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-pages") == 0) {
        const std::string dir = argv[2];
        std::ofstream(dir + "/typical.html", std::ios::binary) << typical;
        std::ofstream(dir + "/table50.html", std::ios::binary) << table50;
        std::ofstream(dir + "/table1MiB.html", std::ios::binary) << tableMiB;
    }
    if (argc == 2 && std::strcmp(argv[1], "--demo-table-only") == 0) {
        printDemoTableRow("1MiB_demo_table_rows", "table1MiB", tableMiB, 11, 2);
        printDemoTableRow("50_rows_demo_table", "table50", table50, 21, 40);
        return 0;
    }
    printRow("1MiB_2000_results", leanPage(2000), 15, 4, true);
    printRow("5MiB_10000_results", leanPage(10000), 11, 1, true);
    printRow("5KB_10_results", typical, 21, 500, false);
    printProfileRow("1MiB_markers_profile", leanPage(2000), 15, 4);
    printProfileRow("5MiB_markers_profile", leanPage(10000), 11, 1);
    printRowsStrategyRow(2000, 11, 2);
    printDemoTableRow("1MiB_demo_table_rows", "table1MiB", tableMiB, 11, 2);
    printDemoTableRow("50_rows_demo_table", "table50", table50, 21, 40);
    return 0;
}
