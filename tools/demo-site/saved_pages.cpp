/*
 * Builds the saved demo pages and writes them to disk. Each page pairs the bytes a demo layout
 * serves with a tab-separated file of what a profile should read from them. savedPages runs every
 * sample of every table-layout variant through resultPageFor, then renders and describes the same
 * ResultPage, so a page and its expectation come from one source. addCardsPages then appends the
 * cards layout's search pages and two item pages, working out the shown slice itself.
 * writeSavedPages calls savedPages once and writes STEM.html and STEM.expected for each page,
 * stopping at the first failure.
 */
#include "demo-site/saved_pages.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <span>

#include "demo-site/cards_pages.h"
#include "demo-site/catalogue.h"
#include "demo-site/pages.h"
#include "demo-site/table_pages.h"
#include "text/codepage.h"

namespace quillmoss::demo {
namespace {

// One request to save. The label becomes the end of the stem, and the keyword is matched and shown
// as UTF-8 whatever the layout.
struct Sample {
    const char* label;
    const char* keyword;  // UTF-8
    // A negative index is requested as page 0. targetOf leaves p out for it, and the expected file
    // says "first".
    int index;            // 0-based results page; -1: the first page, asked for without p
};

// Ties a table layout to the profile id that names its stems and the samples it is run with.
// kSamples serves both the UTF-8 and the GBK variant.
struct Variant {
    const TableLayout* layout;
    const char* profileId;
    std::span<const Sample> samples;
};

// "第" is in every episode's name (a dozen pages), "&" in names that need
// escaping, one of them with "<Live>"; the last keyword matches nothing.
constexpr Sample kSamples[] = {
    {"first", "第", -1},
    {"middle", "第", 8},
    {"last", "第", 11},
    {"escapes", "&", 4},
    {"none", "没有这个", -1},
};

// The world catalogue fills a page and a bit; "Mix" is one emoji name.
constexpr Sample kWorldSamples[] = {
    {"first", "", -1},
    {"last", "", 1},
    {"emoji", "Mix", -1},
};

// &, < and > only: the rows strategy's form of a name taken from text.
std::string nameHtml(std::string_view name) {
    // Works byte by byte. UTF-8 continuation bytes are never &, < or >, so multibyte names pass
    // unchanged: "A&B <Live>" becomes "A&amp;B &lt;Live&gt;". Quotes are left as they are.
    std::string out;
    for (char c : name) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// The details as the result list's details view shows them as text: the
// files cell, then size, seeders and date, with the tags dropped.
std::string detailsText(const CatalogueEntry& entry) {
    // The labelled pieces are joined with no separator between them, since the cells' boundaries
    // vanish in the text view.
    std::string text = "共 " + std::to_string(entry.files.size()) + " 个文件：";
    for (const FileEntry& file : entry.files) text += file.path + "（" + formatSize(file.bytes) + "）";
    text += "大小：" + formatSize(totalBytes(entry)) + "做种：" + std::to_string(seedersOf(entry)) + "日期：" +
            uploadDateOf(entry);
    return text;
}

// For the GBK layout the keyword is converted before percent-encoding, so the escapes are of GBK
// bytes, as keywordInQuery builds them. p is added only for a zero or positive index.
std::string targetOf(const Sample& sample, const TableLayout& layout) {
    const std::string keyword = layout.charset == TableCharset::gbk ? gbkFromUtf8(sample.keyword).bytes() : std::string(sample.keyword);
    std::string target = std::string(layout.prefix) + "/search?q=" + percentEncode(keyword);
    if (sample.index >= 0) target += "&p=" + std::to_string(sample.index);
    return target;
}

// Two comment lines, then one KEY<TAB>VALUE line per fact, then one result line per entry in page
// order.
std::string expectedText(const Sample& sample, const Variant& variant, const std::string& stem,
                         const ResultPage& page) {
    std::string text = "# What the profile " + std::string(variant.profileId) + " reads from " + stem +
                       ".html.\n# Written by quillmoss-demo-site --save-pages; regenerate rather than edit.\n";
    text += "profile\t" + std::string(variant.profileId) + "\n";
    text += "target\t" + targetOf(sample, *variant.layout) + "\n";
    // A saved page loses its header; where the header named the charset, the
    // check is told it as --page-charset tells the tool.
    if (variant.layout->charset == TableCharset::windows1252) text += "header-charset\tISO-8859-1\n";
    text += "keyword\t" + std::string(sample.keyword) + "\n";
    text += "page\t" + (sample.index >= 0 ? std::to_string(sample.index) : std::string("first")) + "\n";
    text += "results\t" + std::to_string(page.results.size()) + "\n";
    // Left empty when pageCount is 0, because renderTablePage draws no pager then.
    text += "pager\t" +
            (page.pageCount > 0 ? std::to_string(page.pageNumber) + "/" + std::to_string(page.pageCount) : "") + "\n";
    // Follows results.empty() alone, so a page past the end with matches elsewhere also says yes,
    // as the rendered page prints a notice in both cases.
    text += std::string("says-no-results\t") + (page.results.empty() ? "yes" : "no") + "\n";
    for (const CatalogueEntry* entry : page.results)
        text += "result\t" + nameHtml(entry->name) + "\t" + magnetLink(*entry) + "\t" + detailsText(*entry) + "\n";
    return text;
}

// The third layout: the rows give each result's own page, whose address the
// profile's url-join makes absolute against the shipped address.
constexpr const char* kShippedOrigin = "http://127.0.0.1:47810";

// Here index is the start offset into the matches, not a page number, and it always appears in the
// target: start 10 shows found[10] onward.
constexpr Sample kCardsSamples[] = {
    {"first", "", 0},
    {"last", "", 10},
    {"emoji", "Mix", 0},
    {"none", "没有这个", 0},
};

// The world entries whose own pages are saved: Hangul, and emoji.
constexpr size_t kCardsItems[] = {5, 9};

// The header shared by the cards search pages and the item pages.
std::string cardsHeader(const std::string& stem, const std::string& target) {
    return "# What the profile demo-cards reads from " + stem +
           ".html.\n# Written by quillmoss-demo-site --save-pages; regenerate rather than edit.\n"
           "profile\tdemo-cards\ntarget\t" + target + "\n";
}

// Adds four search pages and two item pages, in that order.
void addCardsPages(std::vector<SavedPage>& pages) {
    for (const Sample& sample : kCardsSamples) {
        const int start = sample.index;
        SavedPage saved;
        saved.stem = std::string("demo-cards-") + sample.label;
        // The keyword is percent-encoded straight from its UTF-8 bytes.
        saved.target = std::string(kCardsPrefix) + "/search?q=" + percentEncode(sample.keyword) + "&start=" +
                       std::to_string(start);
        saved.html = renderCardsPage(sample.keyword, start);
        // The expected slice is rebuilt here from findEntries, not read back from the rendered
        // page: found[start] up to kResultsPerPage entries. A start at or past the end leaves it
        // empty, as with "none".
        const std::vector<const CatalogueEntry*> found = findEntries(sample.keyword, worldCatalogue());
        std::vector<const CatalogueEntry*> shown;
        for (size_t i = static_cast<size_t>(start); i < found.size() && shown.size() < static_cast<size_t>(kResultsPerPage); ++i)
            shown.push_back(found[i]);
        std::string text = cardsHeader(saved.stem, saved.target);
        text += "keyword\t" + std::string(sample.keyword) + "\npage\t" + std::to_string(start) + "\n";
        // The cards pages never expect a pager.
        text += "results\t" + std::to_string(shown.size()) + "\npager\t\n";
        text += std::string("says-no-results\t") + (shown.empty() ? "yes" : "no") + "\n";
        for (const CatalogueEntry* entry : shown) {
            // The link is expected absolute: origin, prefix, "/item/" and the info hash, as
            // url-join resolves the row's address.
            text += "result\t" + nameHtml(entry->name) + "\t" + kShippedOrigin + std::string(kCardsPrefix) + "/item/" +
                    entry->infoHash + "\t" + cardsMetaText(*entry) + "\n";
        }
        saved.expected = std::move(text);
        pages.push_back(std::move(saved));
    }
    // Indexes worldCatalogue without a bounds check, so the catalogue must hold at least ten
    // entries.
    for (size_t item : kCardsItems) {
        const CatalogueEntry& entry = worldCatalogue()[item];
        SavedPage saved;
        saved.stem = "demo-cards-item-" + std::to_string(item);
        saved.target = std::string(kCardsPrefix) + "/item/" + entry.infoHash;
        saved.html = renderCardsItemPage(entry);
        // An item page expects one result with an empty name field, the magnet and the files text,
        // marked detail-page.
        saved.expected = cardsHeader(saved.stem, saved.target) + "kind\tdetail-page\nresult\t\t" + magnetLink(entry) +
                         "\t" + cardsFilesText(entry) + "\n";
        pages.push_back(std::move(saved));
    }
}

}  // namespace

// Pages come in a fixed order: the four variants in turn, each sample in order, then the cards
// pages. That makes 5+5+3+3 = 16 table pages plus 4+2 cards pages, 22 in all.
std::vector<SavedPage> savedPages() {
    const Variant variants[] = {{&kUtf8Table, "demo-table", kSamples},
                                {&kGbkTable, "demo-table-gbk", kSamples},
                                {&kWorldTable, "demo-world", kWorldSamples},
                                {&kLatin1WorldTable, "demo-world-latin1", kWorldSamples}};
    std::vector<SavedPage> pages;
    for (const Variant& variant : variants) {
        for (const Sample& sample : variant.samples) {
            const ResultPage page =
                resultPageFor(sample.keyword, sample.index < 0 ? 0 : sample.index, entriesOf(*variant.layout));
            SavedPage saved;
            saved.stem = std::string(variant.profileId) + "-" + sample.label;
            saved.target = targetOf(sample, *variant.layout);
            saved.html = renderTablePage(page, *variant.layout);
            saved.expected = expectedText(sample, variant, saved.stem, page);
            pages.push_back(std::move(saved));
        }
    }
    addCardsPages(pages);
    return pages;
}

// Opens in binary mode so GBK and windows-1252 bytes reach the file unchanged, truncating any
// existing copy. Files written before a failure stay in place.
bool writeSavedPages(const std::string& directory, std::string& error) {
    for (const SavedPage& page : savedPages()) {
        // Holds pointers so each string is written from the page itself.
        for (const auto& [extension, bytes] : {std::pair{".html", &page.html}, std::pair{".expected", &page.expected}}) {
            const std::string path = directory + "/" + page.stem + extension;
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << *bytes;
            // The stream is closed before it is checked, so a failure while flushing also counts.
            out.close();
            if (!out) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
        }
    }
    return true;
}

}  // namespace quillmoss::demo
