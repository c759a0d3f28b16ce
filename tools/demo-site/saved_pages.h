// Pages of the second layout saved with what a profile must read from them,
// so the shipped profiles are checked offline. `quillmoss-demo-site
// --save-pages DIR` writes them; the tests compare the checked-in copies with
// these and with what the site serves.
#pragma once

#include <string>
#include <vector>

namespace quillmoss::demo {

struct SavedPage {
    std::string stem;       // the files are STEM.html and STEM.expected
    std::string target;     // the request target the page answers
    std::string html;       // the page's bytes as served (GBK stays GBK)
    std::string expected;   // the expected-results file, UTF-8
};

// First, middle and last page of a keyword, a page with escaped names and a
// page without results, for each variant of the table layout.
std::vector<SavedPage> savedPages();

// Writes every saved page and its expected results into `directory`, which
// must exist. False, with `error` set, when a file cannot be written.
bool writeSavedPages(const std::string& directory, std::string& error);

}  // namespace quillmoss::demo
