// The demo site's third layout: result cards over the world catalogue whose
// names link to each result's own page, which alone carries the magnet link
// and the file list. Pages are asked for by result offset from 0 ("start"),
// show no page count, and come in windows-1251 with every character it lacks
// as a numeric reference: Cyrillic as bytes, Hangul, emoji and the rest as
// references, most of them outside GBK.
//
//   /cards/search?q=KEYWORD[&start=N]   results N to N + 9
//   /cards/item/HASH                    one result's own page
#pragma once

#include <string>
#include <string_view>

#include "demo-site/catalogue.h"
#include "demo-site/pages.h"

namespace quillmoss::demo {

inline constexpr std::string_view kCardsPrefix = "/cards";
// What a page without results says (Cyrillic, so that it stays text in the
// page's own charset).
inline constexpr std::string_view kCardsNothingFound = "Ничего не найдено";

// The results page from `start` on, in windows-1251.
std::string renderCardsPage(const std::string& keyword, int start);
// The result's own page, in windows-1251.
std::string renderCardsItemPage(const CatalogueEntry& entry);
std::string renderCardsErrorPage(std::string_view message);
// "text/html; charset=windows-1251".
std::string cardsContentType();

// The world catalogue's entry with this info-hash, or null.
const CatalogueEntry* cardsEntry(std::string_view infoHash);

// The card's line under the name, and the file list of the result's page, as
// the details view shows them as text.
std::string cardsMetaText(const CatalogueEntry& entry);
std::string cardsFilesText(const CatalogueEntry& entry);

}  // namespace quillmoss::demo
