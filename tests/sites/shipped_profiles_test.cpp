// The profiles the package ships, checked offline against pages saved from
// the demo site, and the saved pages checked against what the site serves
// now, so that neither side can drift from the other unnoticed.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demo-site/demo_site.h"
#include "demo-site/saved_pages.h"
#include "http/fetch.h"
#include "sites/extraction.h"
#include "sites/html_text.h"
#include "sites/profile_loader.h"
#include "text/codepage.h"
#include "text/url_encode.h"

namespace quillmoss {
namespace {

namespace fs = std::filesystem;

// Both directories come from macros defined outside this file, so profiles and saved pages are
// read where they sit rather than relative to the working directory.
const fs::path kShippedDir = QUILLMOSS_SHIPPED_SITES_DIR;
const fs::path kSavedDir = QUILLMOSS_SAVED_PAGES_DIR;
// Streamed after each byte-for-byte mismatch in SavedPages, so a failure says how to refresh the
// checked-in files.
constexpr const char* kRegenerate =
    "the demo site changed: regenerate with quillmoss-demo-site --save-pages tests/sites/saved";

std::string readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, which then fails whichever comparison
    // uses it.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<fs::path> filesIn(const fs::path& dir, const std::string& extension) {
    // The extension compared includes its dot, for example ".toml". The result is sorted so
    // parameterised tests and the stem comparison see a stable order.
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == extension) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Expected files are UTF-8, so extracted Text passes through ansiToUtf8 before it is compared.
std::string utf8(const Text& gbk) { return ansiToUtf8(gbk).bytes(); }

// One saved page's expected results: "key<TAB>value" lines, one "result"
// line (name HTML, link, details as text) per result, '#' comments.
struct ExpectedPage {
    // The .html file with the same stem as the .expected file.
    fs::path htmlFile;
    // A repeated key keeps its last value. A key line with no tab maps to an empty string.
    std::map<std::string, std::string> fields;
    // The fields after the "result" key, one vector per result line, in file order.
    std::vector<std::vector<std::string>> results;
};

std::vector<std::string> tabSeparated(const std::string& line) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) parts.push_back(part);
    // getline drops a trailing empty field, so "a\t" would give only "a". One empty part is added
    // to keep it, giving {"a", ""}.
    if (!line.empty() && line.back() == '\t') parts.emplace_back();
    return parts;
}

ExpectedPage readExpected(const fs::path& file) {
    ExpectedPage page;
    page.htmlFile = fs::path(file).replace_extension(".html");
    std::istringstream in(readFile(file));
    for (std::string line; std::getline(in, line);) {
        // Skipping blank and '#' lines here means tabSeparated always returns at least one part
        // below.
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> parts = tabSeparated(line);
        if (parts[0] == "result") page.results.emplace_back(parts.begin() + 1, parts.end());
        else page.fields[parts[0]] = parts.size() > 1 ? parts[1] : std::string();
    }
    return page;
}

std::vector<ExpectedPage> savedPagesOf(const std::string& profileId) {
    std::vector<ExpectedPage> pages;
    for (const fs::path& file : filesIn(kSavedDir, ".expected")) {
        ExpectedPage page = readExpected(file);
        // operator[] inserts an empty "profile" when the file has none, so such a page matches no
        // non-empty id.
        if (page.fields["profile"] == profileId) pages.push_back(std::move(page));
    }
    return pages;
}

// "http://host:port/table" -> "http://host:port" and "/table".
std::pair<std::string, std::string> originAndPath(const Text& address) {
    const std::string& text = address.bytes();
    const size_t hostStart = text.find("://");
    const size_t pathStart = text.find('/', hostStart == std::string::npos ? 0 : hostStart + 3);
    if (pathStart == std::string::npos) return {text, ""};
    return {text.substr(0, pathStart), text.substr(pathStart)};
}

// The target the tool asks for the saved page's keyword and page.
std::string queryTarget(const SiteProfile& profile, const ExpectedPage& page) {
    // The keyword is stored as UTF-8 and turned into GBK first. The third urlEncode argument is
    // set when the profile's KeywordEncoding is utf8. "first" picks firstPageQuery, and any other
    // page value is put into {page} as it stands. The result, the base path followed by the filled
    // query, must equal the saved target.
    const std::string& pageField = page.fields.at("page");
    const Text keyword = gbkFromUtf8(page.fields.at("keyword"));
    const Text encoded = urlEncode(keyword, true, profile.keywordEncoding == KeywordEncoding::utf8);
    Text query = pageField == "first" ? profile.firstPageQuery : profile.otherPageQuery;
    query = replaceText(replaceText(query, Text("{page}"), Text(pageField)), Text("{keyword}"), encoded);
    return originAndPath(profile.baseAddress).second + query.bytes();
}

// A result's own page: the link and details the profile's [detail] cuts.
void expectDetailPageReadAsSaved(const SiteProfile& profile, const ExpectedPage& expected) {
    // An ASSERT here returns only from this helper, so the caller just returns after it. The one
    // result line's second and third fields are the link and the details; the name field is not
    // checked. No header charset is applied, and absent details read as empty text.
    ASSERT_TRUE(profile.detailPages);
    const Text page = decodePage(readFile(expected.htmlFile), profile.pageCharset).text;
    const Text address(originAndPath(profile.baseAddress).first + expected.fields.at("target"));
    const DetailPage read = extractDetailPage(*profile.detailPages, page, address);
    ASSERT_EQ(expected.results.size(), 1u);
    EXPECT_EQ(utf8(read.link), expected.results[0].at(1));
    EXPECT_EQ(utf8(htmlToDisplayText(read.details.value_or(Text()))), expected.results[0].at(2));
    EXPECT_FALSE(read.readInPart);
}

void expectReadAsSaved(const SiteProfile& profile, const ExpectedPage& expected) {
    SCOPED_TRACE(expected.htmlFile.filename().string());
    // A missing "kind" means a result-list page.
    if (expected.fields.contains("kind") && expected.fields.at("kind") == "detail-page") {
        expectDetailPageReadAsSaved(profile, expected);
        return;
    }
    const std::string target = expected.fields.at("target");
    // The profile's own query templates ask for exactly this page.
    EXPECT_EQ(queryTarget(profile, expected), target);

    // Read by the profile's charset rule, as the fetch reads it.
    const auto header = expected.fields.find("header-charset");
    // A "header-charset" field is passed as the charset a response header would carry. Without it,
    // none is passed.
    const Text page = decodePage(readFile(expected.htmlFile), profile.pageCharset,
                                 header == expected.fields.end() ? std::nullopt : std::optional(header->second))
                          .text;
    const Text address(originAndPath(profile.baseAddress).first + target);
    const ParsedPage parsed = extractPage(profile, page, address);

    std::vector<std::vector<std::string>> found;
    // Rows run to the longest of the three lists, so a missing link or detail shows up as an empty
    // field instead of shifting later rows. The lists are read from index 1 through their size.
    const int32_t rows = std::max({parsed.resultNames.size(), parsed.resultLinks.size(), parsed.detailTexts.size()});
    for (int32_t i = 1; i <= rows; ++i) {
        auto at = [i](const TextArray& list) { return i <= list.size() ? list.at(i) : Text(); };
        found.push_back({utf8(at(parsed.resultNames)), utf8(at(parsed.resultLinks)),
                         utf8(htmlToDisplayText(at(parsed.detailTexts)))});
    }
    // The count is compared as text because every field is read as a string.
    EXPECT_EQ(std::to_string(found.size()), expected.fields.at("results"));
    EXPECT_EQ(found, expected.results);
    EXPECT_EQ(utf8(parsed.pagerText), expected.fields.at("pager"));
    EXPECT_EQ(parsed.saysNoResults, expected.fields.at("says-no-results") == "yes");
    // A saved page must be read whole, with no rows skipped and nothing read in part.
    EXPECT_EQ(parsed.skippedRows, 0);
    EXPECT_FALSE(parsed.readInPart);
}

class ShippedProfile : public ::testing::TestWithParam<fs::path> {};

// Every shipped profile loads, and reads from each saved page of its site
// exactly the results, pager and "no results" the page holds.
TEST_P(ShippedProfile, ReadsItsSavedPages) {
    // A profile that fails to load stops this case and prints the loader's error text.
    const ProfileLoad load = loadProfileFile(GetParam().string());
    ASSERT_TRUE(load.profile) << load.error.text();
    const SiteProfile& profile = *load.profile;
    EXPECT_EQ(profile.id, GetParam().stem().string()) << "a shipped profile is named after its id";

    const std::vector<ExpectedPage> pages = savedPagesOf(profile.id);
    // Requiring at least one saved page stops a profile with no pages from passing without
    // checking anything.
    ASSERT_FALSE(pages.empty()) << "no saved pages in " << kSavedDir << " for " << profile.id;
    for (const ExpectedPage& page : pages) expectReadAsSaved(profile, page);
}

std::string testName(const ::testing::TestParamInfo<fs::path>& info) {
    // Characters other than letters and digits become '_' so the file stem is a valid test name,
    // for example "demo-site" becomes "demo_site".
    std::string name = info.param.stem().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// filesIn runs while the suite is registered, so the profiles present at start-up decide the
// cases.
INSTANTIATE_TEST_SUITE_P(DataSites, ShippedProfile, ::testing::ValuesIn(filesIn(kShippedDir, ".toml")), testName);

// The checked-in pages and expected results are what the demo site writes
// and serves today, byte for byte, and none is left over from an older set.
TEST(SavedPages, MatchWhatTheDemoSiteServes) {
    demo::DemoSite site;
    ASSERT_TRUE(site.start());
    httplib::Client client("127.0.0.1", site.port());

    const std::vector<demo::SavedPage> pages = demo::savedPages();
    std::vector<std::string> stems;
    // For each page the demo site defines, the checked-in .html and .expected must equal what it
    // generates now, and requesting the page's target must return that same HTML.
    for (const demo::SavedPage& page : pages) {
        SCOPED_TRACE(page.stem);
        stems.push_back(page.stem);
        EXPECT_EQ(readFile(kSavedDir / (page.stem + ".html")), page.html) << kRegenerate;
        EXPECT_EQ(readFile(kSavedDir / (page.stem + ".expected")), page.expected) << kRegenerate;

        const auto served = client.Get(page.target.c_str());
        // ASSERT ends the whole test here, because served is dereferenced next.
        ASSERT_TRUE(served);
        EXPECT_EQ(served->status, 200);
        EXPECT_EQ(served->body, page.html) << kRegenerate;
    }
    std::vector<std::string> checkedIn;
    for (const fs::path& file : filesIn(kSavedDir, ".expected")) checkedIn.push_back(file.stem().string());
    std::sort(stems.begin(), stems.end());
    // A checked-in .expected that the demo site no longer produces, or a produced page with no
    // file, makes the two lists differ.
    EXPECT_EQ(checkedIn, stems);
}

}  // namespace
}  // namespace quillmoss
