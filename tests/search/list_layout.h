// A small result-page layout of the tests' own, for commands run against a
// test server: one <li> per result (name in <u>, link in <s>, details in
// <i>) and the pager in a <b>, read by a markers profile.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "search_fixture.h"
#include "sites/site_profile.h"
#include "support/test_server.h"

namespace quillmoss::searchtest {

inline MarkersExtraction listLayout() {
    MarkersExtraction markers;
    markers.detailStart = Text("<i>");
    markers.detailEnd = Text("</i>");
    markers.namePattern = Text("<li><u>(.*)</u>");
    markers.nameStart = Text("<u>");
    markers.nameEnd = Text("</u>");
    markers.linkPattern = Text("<s>magnet:(.*)</s>");
    markers.linkStart = Text("<s>");
    markers.linkEnd = Text("</s>");
    markers.pagerStart = Text("<b>");
    markers.pagerEnd = Text("</b>");
    return markers;
}

struct ListResult {
    std::string name;
    std::string link;
    std::string details;
};

// GBK bytes of a page in the list layout (UTF-8 source text converted).
inline std::string listPageOf(const std::vector<ListResult>& results, const std::string& pager,
                              const std::string& extra = "") {
    std::string body = "<html><head><meta charset=\"utf-8\"></head><body><ul>\n";
    for (const ListResult& result : results) {
        body += "<li><u>" + result.name + "</u><s>" + result.link + "</s><i>" + result.details + "</i>\n";
    }
    return gbk(body + "</ul><b>" + pager + "</b>" + extra + "</body></html>\n").bytes();
}

// Names with the links "magnet:?xt=urn:btih:<i>" and the details "d<i>".
inline std::string listPage(const std::vector<std::string>& names, const std::string& pager,
                            const std::string& extra = "") {
    std::vector<ListResult> results;
    for (size_t i = 0; i < names.size(); ++i) {
        results.push_back({names[i], "magnet:?xt=urn:btih:" + std::to_string(i), "d" + std::to_string(i)});
    }
    return listPageOf(results, pager, extra);
}

inline std::string ok(const std::string& body) {
    return testsupport::response("HTTP/1.1 200 OK", "Content-Type: text/html\r\n", body);
}

// A profile read from a file, searching `base` in the list layout.
inline std::shared_ptr<SiteProfile> listProfile(const std::string& base, const std::string& id = "list",
                                                const std::string& name = "List") {
    auto profile = std::make_shared<SiteProfile>();
    profile->id = id;
    profile->name = name;
    profile->sourceFile = "/tmp/" + id + ".toml";
    profile->baseAddress = Text(base);
    profile->firstPageQuery = Text("/find/{keyword}?from=0");
    profile->otherPageQuery = Text("/find/{keyword}?pg={page}");
    profile->keywordEncoding = KeywordEncoding::gbk;
    profile->pageCharset = CharsetRule::fixed(Charset::gbk);
    profile->noResultsMarker = gbk("没有找到");
    profile->extraction = listLayout();
    return profile;
}

}  // namespace quillmoss::searchtest
