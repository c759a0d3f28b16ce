// The demo site's second layout (/table in UTF-8, /table-gbk in GBK): what
// its pages hold, read back with a reader of their own, its page numbering
// followed link by link, the GBK keyword, and pages without results.
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>
#include <string>
#include <vector>

#include "demo-site/catalogue.h"
#include "demo-site/demo_site.h"
#include "demo-site/pages.h"
#include "demo-site/table_pages.h"
#include "sites/html_text.h"
#include "text/codepage.h"

namespace quillmoss::demo {
namespace {

std::string replaced(std::string text, const std::string& sought, const std::string& replacement) {
    for (size_t at = text.find(sought); at != std::string::npos; at = text.find(sought, at + replacement.size()))
        text.replace(at, sought.size(), replacement);
    return text;
}

// What a reader of the table layout sees on one page; the page as UTF-8.
struct TablePage {
    std::vector<std::string> names;  // as displayed
    std::vector<std::string> links;
    std::string pager;               // "3/12", empty without a pager
    std::string next;                // the targets of the pager's links, empty when absent
    std::string previous;
    bool saysNoResults = false;
};

std::vector<std::string> allMatches(const std::string& html, const std::regex& pattern) {
    std::vector<std::string> found;
    for (std::sregex_iterator it(html.begin(), html.end(), pattern), end; it != end; ++it) found.push_back((*it)[1]);
    return found;
}

std::string firstMatch(const std::string& html, const std::regex& pattern, int group = 1) {
    std::smatch match;
    return std::regex_search(html, match, pattern) ? match[group].str() : std::string();
}

TablePage readTablePage(const std::string& html) {
    static const std::regex name("<td class=\"name\" colspan=\"4\"><a href=\"[^\"]*\">(.*?)</a></td>");
    static const std::regex link("<td class=\"magnet\"><a href=\"([^\"]*)\"");
    static const std::regex pager("<div class=\"pages\">.*第 (\\d+ / \\d+) 页");
    static const std::regex next("<a class=\"next\" href=\"([^\"]*)\">下一页</a>");
    static const std::regex previous("<a class=\"prev\" href=\"([^\"]*)\">上一页</a>");
    TablePage page;
    for (const std::string& nameHtml : allMatches(html, name))
        page.names.push_back(ansiToUtf8(htmlToDisplayText(gbkFromUtf8(nameHtml))).bytes());
    for (const std::string& linkHtml : allMatches(html, link)) page.links.push_back(replaced(linkHtml, "&amp;", "&"));
    page.pager = replaced(firstMatch(html, pager), " ", "");
    page.next = replaced(firstMatch(html, next), "&amp;", "&");
    page.previous = replaced(firstMatch(html, previous), "&amp;", "&");
    page.saysNoResults = html.find("没有找到相关资源") != std::string::npos;
    return page;
}

class DemoTableLayout : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(site.start()); }

    // The page as UTF-8, after checking how it declares its charset.
    std::string getPage(const std::string& target, int status = 200) {
        httplib::Client client("127.0.0.1", site.port());
        const auto result = client.Get(target.c_str());
        if (!result) {
            ADD_FAILURE() << "no answer to " << target;
            return {};
        }
        EXPECT_EQ(result->status, status) << target;
        const bool gbk = target.rfind("/table-gbk/", 0) == 0;
        EXPECT_EQ(result->get_header_value("Content-Type"), gbk ? "text/html; charset=gbk" : "text/html; charset=utf-8");
        const std::string meta = gbk ? "<meta charset=\"gbk\">" : "<meta charset=\"utf-8\">";
        EXPECT_LT(result->body.find(meta), 200u) << target;
        if (!gbk) return result->body;
        // Nothing on a GBK page may make the tool read it as UTF-8.
        std::string lower = result->body;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(lower.find("utf-8"), std::string::npos) << target;
        return ansiToUtf8(Text(result->body)).bytes();
    }

    DemoSite site;
};

std::vector<std::string> namesOf(const std::vector<const CatalogueEntry*>& entries, size_t from, size_t count) {
    std::vector<std::string> names;
    for (size_t i = from; i < entries.size() && i < from + count; ++i) names.push_back(entries[i]->name);
    return names;
}

// Each page lists exactly the catalogue's matches for its keyword, 10 a page,
// p counting the pages after the first as on the first layout; a page out of
// range or without matches says "没有找到相关资源" and has no pager.
TEST_F(DemoTableLayout, PagesHoldTheCataloguesMatches) {
    struct Case {
        std::string target;
        std::string keyword;  // UTF-8
        int index;            // 0-based results page; -1: none
    };
    const Case cases[] = {
        {"/table/search?q=", "", 0},
        {"/table/search?q=&p=0", "", 0},
        {"/table/search?q=&p=29", "", 29},
        {"/table/search?q=&p=30", "", -1},
        {"/table/search?q=&p=-1", "", -1},
        {"/table/search?q=TOM", "tom", 0},
        {"/table/search?q=%E7%AC%AC&p=3", "第", 3},     // 第 in UTF-8
        {"/table-gbk/search?q=%B5%DA&p=3", "第", 3},    // 第 in GBK
        {"/table-gbk/search?q=%C1%F7%C0%CB%B5%D8%C7%F2", "流浪地球", 0},
        {"/table-gbk/search?q=%B2%BB%B4%E6%D4%DA", "不存在", -1},
        {"/table/search?q=%E4%B8%8D%E5%AD%98%E5%9C%A8", "不存在", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::vector<const CatalogueEntry*> found = findEntries(c.keyword);
        const TablePage page = readTablePage(getPage(c.target));
        const size_t from = static_cast<size_t>(c.index < 0 ? 0 : c.index) * kResultsPerPage;
        EXPECT_EQ(page.names, c.index < 0 ? std::vector<std::string>() : namesOf(found, from, kResultsPerPage));
        std::vector<std::string> links;
        for (size_t i = 0; c.index >= 0 && i < page.names.size(); ++i) links.push_back(magnetLink(*found[from + i]));
        EXPECT_EQ(page.links, links);
        const size_t pages = (found.size() + kResultsPerPage - 1) / kResultsPerPage;
        EXPECT_EQ(page.pager, c.index < 0 ? "" : std::to_string(c.index + 1) + "/" + std::to_string(pages));
        EXPECT_EQ(page.saysNoResults, c.index < 0);
    }
}

// From the first page to the last by the "下一页" links and back by the
// "上一页" links: every match once, in catalogue order, and the links keep
// the keyword in the variant's own encoding.
TEST_F(DemoTableLayout, PagerLinksWalkThroughEveryResult) {
    struct Case {
        std::string firstTarget;
        std::string keyword;
        std::string keywordInLinks;
    };
    const Case cases[] = {
        {"/table/search?q=%E7%AC%AC", "第", "q=%E7%AC%AC&"},
        {"/table-gbk/search?q=%B5%DA", "第", "q=%B5%DA&"},
        {"/table/search?q=", "", "q=&"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstTarget);
        const std::vector<const CatalogueEntry*> found = findEntries(c.keyword);
        const size_t pages = (found.size() + kResultsPerPage - 1) / kResultsPerPage;
        ASSERT_GT(pages, 2u);

        std::vector<std::string> forward;
        TablePage page = readTablePage(getPage(c.firstTarget));
        EXPECT_EQ(page.previous, "");
        for (size_t number = 1;; ++number) {
            EXPECT_EQ(page.pager, std::to_string(number) + "/" + std::to_string(pages));
            forward.insert(forward.end(), page.names.begin(), page.names.end());
            if (page.next.empty()) break;
            ASSERT_LT(number, pages) << "a next link on the last page";
            EXPECT_NE(page.next.find(c.keywordInLinks), std::string::npos) << page.next;
            page = readTablePage(getPage(page.next));
        }
        EXPECT_EQ(forward, namesOf(found, 0, found.size()));

        // Back down: each previous link leads to the page before.
        for (size_t number = pages; number > 1; --number) {
            ASSERT_FALSE(page.previous.empty()) << "page " << number;
            EXPECT_NE(page.previous.find(c.keywordInLinks), std::string::npos) << page.previous;
            page = readTablePage(getPage(page.previous));
            EXPECT_EQ(page.pager, std::to_string(number - 1) + "/" + std::to_string(pages));
            EXPECT_EQ(page.names, namesOf(found, (number - 2) * kResultsPerPage, kResultsPerPage));
        }
        EXPECT_EQ(page.previous, "");
    }
}

// The two variants hold the same page; only the charset declarations, the
// path prefix and the keyword's encoding differ.
TEST_F(DemoTableLayout, VariantsDifferOnlyInTheirCharset) {
    for (const std::string& query : std::vector<std::string>{"search?q=tom", "search?q=&p=7", "search?q=nothing%20here"}) {
        SCOPED_TRACE(query);
        const std::string gbk = getPage("/table-gbk/" + query);
        const std::string utf8 = getPage("/table/" + query);
        EXPECT_EQ(replaced(replaced(gbk, "/table-gbk/", "/table/"), "<meta charset=\"gbk\">", "<meta charset=\"utf-8\">"),
                  utf8);
    }
}

TEST_F(DemoTableLayout, AnswersOddRequestsWithErrorPages) {
    getPage("/table/search?q=&p=two", 400);
    getPage("/table-gbk/search?q=&p=1x", 400);
    getPage("/table/nothing", 404);
    getPage("/table-gbk/", 404);
}

}  // namespace
}  // namespace quillmoss::demo
