#include <string_view>

#include "sites/profile_loader.h"
#include "quillmoss/builtin_sites.h"


namespace quillmoss {
namespace {

// The literals are written by their GBK bytes.
MarkersExtraction makeSeedLayoutMarkers() {
    MarkersExtraction markers;
    // "[云端下载]" and "</pre>"
    markers.detailStart = Text(std::string_view("[\xD4\xC6\xB6\xCB\xCF\xC2\xD4\xD8]"));
    markers.detailEnd = Text("</pre>");
    markers.namePattern = Text(std::string_view("&amp;q=(.*)\">(.*)</a></td></tr></table>"));
    markers.nameStart = Text(">");
    markers.nameEnd = Text("</a>");
    // f\)" href="(.*)" title="magnet链接下载">
    markers.linkPattern =
        Text(std::string_view("f\\)\" href=\"(.*)\" title=\"magnet\xC1\xB4\xBD\xD3\xCF\xC2\xD4\xD8\">"));
    markers.linkStart = Text("=\"");
    markers.linkEnd = Text("\" t");
    // "上一个</td><td>" and "</td><": the pager cell after "previous"
    markers.pagerStart = Text(std::string_view("\xC9\xCF\xD2\xBB\xB8\xF6</td><td>"));
    markers.pagerEnd = Text("</td><");
    return markers;
}

SiteProfile seedLayoutProfile() {
    SiteProfile profile;
    profile.id = "default";
    profile.name = "默认站点";
    profile.baseAddress = Text(kBuiltInIndexSite);
    profile.firstPageQuery = Text("/search?info_hash=&q={keyword}");
    profile.otherPageQuery = Text("/search?q={keyword}&p={page}");
    profile.keywordEncoding = KeywordEncoding::utf8;
    profile.pageCharset = CharsetRule::utf8WhenMarked();
    profile.cloudPlayAddress = Text(kBuiltInCloudPlaySite);
    profile.extraction = makeSeedLayoutMarkers();
    return profile;
}

}  // namespace

// Process-wide because the built-in profile is immutable, built once.
const SiteProfile& builtInProfile() {
    static const SiteProfile profile = seedLayoutProfile();
    return profile;
}

std::shared_ptr<const SiteProfile> sharedBuiltInProfile() {
    // An owner-less pointer: the profile is never freed.
    return std::shared_ptr<const SiteProfile>(std::shared_ptr<const SiteProfile>(), &builtInProfile());
}

}  // namespace quillmoss
