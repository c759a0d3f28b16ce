// Profile files the loader and catalogue tests share.
#pragma once

#include <string>

namespace quillmoss::testing {

// The [markers] table of the seed layout, as a profile file writes it.
inline const std::string kSeedLayoutMarkers = R"toml([markers]
detail_start = "[云端下载]"
detail_end = "</pre>"
name_pattern = '&amp;q=(.*)">(.*)</a></td></tr></table>'
name_start = ">"
name_end = "</a>"
link_pattern = 'f\)" href="(.*)" title="magnet链接下载">'
link_start = '="'
link_end = '" t'
pager_start = "上一个</td><td>"
pager_end = "</td><"
)toml";

// Every key of a markers profile, each with a value other than its default.
// The markers are the seed layout's.
inline const std::string kMarkersProfile = R"toml(schema = 1
id = "demo-table"
name = "演示站（表格式）"
address = "http://127.0.0.1:47810/table"
mirrors = ["http://127.0.0.2:47810/table/", "https://[::1]:8443"]
cloud_play = "http://play.example.org:8080/"
no_results = "没有找到相关资源"

[query]
first_page = "/search?q={keyword}"
other_pages = "/search?q={keyword}&p={page}"
keyword_encoding = "gbk"

[page]
charset = "gbk"

)toml" + kSeedLayoutMarkers;

// A rows profile with every field and every filter, optional keys left out
// where their defaults are worth checking.
inline const std::string kRowsProfile = R"toml(schema = 1
id = "demo-rows_2"
name = "Rows"
address = "https://example.org/idx/"

[query]
first_page = "?q={keyword}"
other_pages = "/s/{keyword}/{page}"

[rows]
row = "//table[@class='result']"

[rows.name]
path = ".//td[@class='name']/a"
filters = [ { kind = "trim" }, { kind = "html-decode" } ]

[rows.link]
path = ".//a[starts-with(@href,'magnet:')]"
attribute = "href"
filters = [ { kind = "replace", from = "&amp;", to = "&" }, { kind = "replace", from = " " }, { kind = "url-join" } ]

[rows.details]

[rows.size]
path = "td[3]"
filters = [ { kind = "regex", pattern = "大小：\\s*(\\S+)" } ]

[rows.pager]
path = "//div[@class='pager']"
attribute = "data-pages"
)toml";

// kRowsProfile with its links on each result's own page.
inline const std::string kDetailPagesProfile = [] {
    std::string text = kRowsProfile;
    text.replace(text.find("[rows.link]"), std::string("[rows.link]").size(), "[rows.detail_page]");
    return text + R"toml(
[detail]
concurrency = 4

[detail.link]
path = "//a[starts-with(@href,'magnet:')]"
attribute = "href"

[detail.details]
path = "//div[@class='info']"
)toml";
}();

}  // namespace quillmoss::testing
