// The profile author's check: load a profile file, read one result page with
// it (a saved file or the live site) and say what was found. No window.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace quillmoss {

struct SiteCheckRequest {
    std::string profileFile;
    std::optional<std::string> savedPage;  // a page saved from the site, read as the site sends it
    std::optional<std::string> keyword;    // UTF-8; the live first page for it (the default: the page)
    // With savedPage: the charset label of the Content-Type header the page
    // came with, which a saved file no longer holds.
    std::optional<std::string> pageCharset = std::nullopt;
    bool everyResult = false;  // every result printed, not the first three
    bool json = false;         // the findings as one JSON object on `out`
};

// Prints what the profile found to `out` and problems to `err`, UTF-8.
// A result is complete with a name and a link the window's actions accept
// (magnet:, thunder:, ed2k:); another link is a warning. With a keyword the
// second page is tried too, and said whether it worked. For a profile whose
// links are on each result's own page, a result is complete with a name and
// a web address for that page; with a keyword the first such page is read as
// the window reads it, and unless it gives a link the actions accept the
// check fails; offline it is said that those links are not checked.
// Returns 0 when at least one complete result was found on the first page,
// 1 otherwise (the profile did not load, the page could not be read, or
// nothing complete was found).
int checkSite(const SiteCheckRequest& request, std::ostream& out, std::ostream& err);

}  // namespace quillmoss
