/*
 * Renders the demo site's cards layout as HTML. head() opens every page, card() builds one result
 * block, and page() turns the finished UTF-8 page into windows-1251 as the last step of each
 * renderer. renderCardsPage filters the world catalogue by keyword and shows at most
 * kResultsPerPage cards from the offset `start`, with a link onward only while results remain. The
 * item page carries the file list and the magnet link, and cardsEntry finds its entry by
 * info-hash.
 */
#include "demo-site/cards_pages.h"

#include "demo-site/table_pages.h"

namespace quillmoss::demo {
namespace {

// The title goes into the markup as it stands, so callers pass it already escaped; the fixed
// suffix is UTF-8 until page() converts it.
std::string head(std::string_view titleHtml) {
    return "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"windows-1251\">\n<title>" +
           std::string(titleHtml) +
           " - Quillmoss демо (карточки)</title>\n"
           "<style>\nbody{font-family:sans-serif;margin:0 auto;max-width:800px}\n"
           ".card{border:1px solid #ccc;border-radius:6px;margin:8px 0;padding:4px 10px}\n"
           ".meta{color:#555;font-size:13px}\n</style>\n</head>\n<body>\n";
}

// Must get the whole page at once, because the conversion is the final step and later appends
// would stay UTF-8.
std::string page(const std::string& utf8Html) { return toLegacyCharset(utf8Html, "windows-1251"); }

std::string card(const CatalogueEntry& entry) {
    // Relative, as many sites write them: resolved against the results page.
    return "<div class=\"card\">\n<h3><a href=\"item/" + entry.infoHash + "\">" + htmlEscape(entry.name) +
           "</a></h3>\n<p class=\"meta\">" + htmlEscape(cardsMetaText(entry)) + "</p>\n</div>\n";
}

}  // namespace

// The card escapes this text itself, so it is returned unescaped for the details view to compare
// against.
std::string cardsMetaText(const CatalogueEntry& entry) {
    return "Размер: " + formatSize(totalBytes(entry)) + " · Сиды: " + std::to_string(seedersOf(entry));
}

// Files are joined with no separator, e.g. "a.mkv (2 KB)b.txt (300 B)".
std::string cardsFilesText(const CatalogueEntry& entry) {
    std::string text;
    for (const FileEntry& file : entry.files) text += file.path + " (" + formatSize(file.bytes) + ")";
    return text;
}

std::string renderCardsPage(const std::string& keyword, int start) {
    const std::vector<const CatalogueEntry*> found = findEntries(keyword, worldCatalogue());
    std::string html = head(htmlEscape(keyword));
    html += "<form action=\"search\" method=\"get\"><input name=\"q\" value=\"" + htmlEscape(keyword) +
            "\"> <button>Искать</button></form>\n";
    // A negative start maps to the end of the results, so the page shows no cards and the empty
    // notice, e.g. start -1 with 3 hits gives first 3, shown 0.
    const size_t first = start < 0 ? found.size() : static_cast<size_t>(start);
    size_t shown = 0;
    for (size_t i = first; i < found.size() && shown < static_cast<size_t>(kResultsPerPage); ++i, ++shown)
        html += card(*found[i]);
    if (shown == 0) html += "<p class=\"empty\">" + std::string(kCardsNothingFound) + "</p>\n";
    // Only "further": the site never says how many pages there are.
    if (first + shown < found.size()) {
        // The keyword is percent-encoded as UTF-8 bytes, and "&amp;" is needed because the query
        // sits in an HTML attribute; e.g. 25 hits from start 10 link on to start=20.
        html += "<p class=\"more\"><a href=\"search?q=" + percentEncode(keyword) +
                "&amp;start=" + std::to_string(first + shown) + "\">Дальше →</a></p>\n";
    }
    return page(html + "</body>\n</html>\n");
}

std::string renderCardsItemPage(const CatalogueEntry& entry) {
    std::string html = head(htmlEscape(entry.name));
    html += "<h1>" + htmlEscape(entry.name) + "</h1>\n<div class=\"files\"><ul>";
    for (const FileEntry& file : entry.files)
        html += "<li>" + htmlEscape(file.path) + " (" + formatSize(file.bytes) + ")</li>";
    html += "</ul></div>\n<p><a class=\"magnet\" href=\"" + htmlEscape(magnetLink(entry)) +
            "\">Магнет-ссылка</a></p>\n</body>\n</html>\n";
    return page(html);
}

std::string renderCardsErrorPage(std::string_view message) {
    return page(head("Ошибка") + "<p>" + htmlEscape(message) + "</p>\n</body>\n</html>\n");
}

std::string cardsContentType() { return "text/html; charset=windows-1251"; }

// A linear scan of the static catalogue; the pointer stays valid for the program's life, since
// that vector is built once and never changed.
const CatalogueEntry* cardsEntry(std::string_view infoHash) {
    for (const CatalogueEntry& entry : worldCatalogue())
        if (entry.infoHash == infoHash) return &entry;
    return nullptr;
}

}  // namespace quillmoss::demo
