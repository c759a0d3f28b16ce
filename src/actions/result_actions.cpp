#include "actions/result_actions.h"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <optional>

#include "actions/scheme_handler_watch.h"
#include "session/controls.h"
#include "session/link_schemes.h"
#include "session/search_state.h"
#include "session/run_choices.h"
#include "sites/profile_catalogue.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

// What one action needs of the selected result, read in one go.
struct SelectedResult {
    int32_t row = -1;
    // As the page wrote it, before tags are dropped for the list: a row has a
    // name when this is not empty, even if the list shows only blanks.
    Text name;
    Text link;
    // Empty when no row is selected or the page had fewer detail blocks than
    // names; the row's block otherwise (blocks belong to rows by position).
    std::optional<Text> detail;
    // A link read from the result's own page: why the row has none (one
    // line), or that it has not arrived yet.
    Text linkMissing;
    // Several sites searched together: the profile of the site that lists
    // the row first; empty otherwise.
    std::string siteId;
};

Text linkMissingLine(const SearchState& state, int32_t row) {
    if (row < 0 || static_cast<size_t>(row) >= state.detailPageRows.size()) return {};
    const DetailPageRow& entry = state.detailPageRows[static_cast<size_t>(row)];
    if (entry.stage == DetailPageRow::Stage::failed) return entry.failure;
    if (entry.stage == DetailPageRow::Stage::waiting) return gbkFromUtf8("这个资源的下载地址还没有从它的详情页读到，请再试一次。");
    return {};
}

// The worker commits a new page (state and list rows) under the state mutex,
// so reading the selection, the cells and the detail block under it gives a
// row and a detail block of the same page. Only the window's non-blocking
// reads are called while it is held.
SelectedResult readSelectedResult() {
    SelectedResult result;
    std::lock_guard lock(searchStateMutex());
    result.row = selectedRow();
    result.link = cellText(result.row, 1);
    const SearchState& state = searchState();
    const int32_t element = result.row + 1;  // arrays count from 1
    if (element >= 1 && element <= state.resultNames.size()) result.name = state.resultNames.at(element);
    if (element >= 1 && element <= state.detailTexts.size()) result.detail = state.detailTexts.at(element);
    if (result.link.empty()) result.linkMissing = linkMissingLine(state, result.row);
    if (result.row >= 0 && static_cast<size_t>(result.row) < state.rowSites.size()) {
        const size_t site = state.rowSites[static_cast<size_t>(result.row)];
        if (site < state.sites.size()) result.siteId = state.sites[site].siteId;
    }
    return result;
}

// The status box lays out what it is given on the window thread: a block of
// megabytes would hold the window for seconds. A longer block is shown up to
// here, cut before a tag it would split, with a line that says so.
constexpr size_t kMaxShownDetailBytes = 128 << 10;

// Longer download links are refused: the desktop's opener gets the link as
// one argument of a program, which the system caps at 128 KiB, and a link
// percent-encoded on the way may grow ninefold.
constexpr size_t kMaxHandedLinkBytes = 8 << 10;

// At most `maxBytes` of `html`, ending on a whole character and outside a tag.
Text cutHtml(const Text& html, size_t maxBytes) {
    const std::string_view bytes = html.view();
    size_t end = 0;
    for (;;) {
        const auto lead = static_cast<unsigned char>(bytes[end]);
        size_t length = 1;
        if (lead >= 0x81 && lead <= 0xFE && end + 1 < bytes.size()) {
            const auto second = static_cast<unsigned char>(bytes[end + 1]);
            length = second >= 0x30 && second <= 0x39 ? 4 : 2;
        }
        if (end + length > maxBytes) break;
        end += length;
    }
    const size_t open = bytes.substr(0, end).rfind('<');
    if (open != std::string_view::npos && bytes.substr(open, end - open).find('>') == std::string_view::npos) end = open;
    return Text(bytes.substr(0, end));
}

Text shownDetail(const Text& detail) {
    if (detail.view().size() <= kMaxShownDetailBytes) return detail;
    // "<p>……（详细内容过长，只显示了开头部分。）</p>"
    return cutHtml(detail, kMaxShownDetailBytes) + gbkFromUtf8("<p>……（详细内容过长，只显示了开头部分。）</p>");
}

// Without a detail block for the row the status box keeps what it shows. A
// detail block is HTML cut from the page, whatever it looks like.
void showDetail(const std::optional<Text>& detail) {
    if (detail) setStatusContent(toBytes(shownDetail(*detail)), StatusFormat::html);
}

// A notice of ours, set off from the page's own HTML that follows it.
void showNoticeAbove(const Text& notice, const std::optional<Text>& detail) {
    Text content = Text("<h5>") + notice + Text("</h5>");
    if (detail) content += shownDetail(*detail);
    setStatusContent(toBytes(content), StatusFormat::html);
}

bool tooLongToHand(const Text& link) { return link.view().size() > kMaxHandedLinkBytes; }

Text tooLongNotice(const Text& link, const char* what) {
    return gbkFromUtf8("这个链接太长（") + toText(static_cast<int32_t>(link.view().size())) +
           gbkFromUtf8(std::string("字节），系统无法把它") + what + "；可以用“复制下载地址”。");
}

// The last answer the watch has; no warning while none has come yet.
bool knownToHaveNoHandler(const Text& scheme) {
    SchemeHandlerWatch* watch = installedSchemeHandlerWatch();
    if (watch == nullptr) return false;
    const std::optional<std::string> handler = watch->lastAnswer(scheme.bytes());
    return handler && handler->empty();
}

// Looks again in the background, so that a handler installed since the last
// look is known by the next hand-over.
void lookAgainLater(const Text& scheme) {
    if (SchemeHandlerWatch* watch = installedSchemeHandlerWatch()) watch->refresh(scheme.bytes());
}

Text schemeOf(const Text& link) {
    std::string_view bytes = link.view();
    return Text(lowerAscii(bytes.substr(0, bytes.find(':'))));
}

Text linkKind(const Text& scheme) {
    if (scheme == Text("magnet")) return gbkFromUtf8("磁力链接");
    if (scheme == Text("thunder")) return gbkFromUtf8("迅雷链接");
    if (scheme == Text("ed2k")) return gbkFromUtf8("电驴链接");
    return scheme + gbkFromUtf8("链接");
}

Text refusalNotice(const SelectedResult& result) {
    if (result.row < 0) return gbkFromUtf8("没有选中资源：请先在列表里点选一个资源，再用“迅雷下载”。");
    if (!result.linkMissing.empty()) return result.linkMissing;
    if (result.link.empty()) return gbkFromUtf8("这个资源没有下载地址，没有可以交给下载工具的链接。");
    return gbkFromUtf8("这个地址不是磁力链接、迅雷链接或电驴链接，为了安全，没有交给系统打开。");
}

// Kept to one line of the status box, so the detail block stays in view below it.
Text noHandlerNotice(const Text& scheme) {
    return gbkFromUtf8("系统没有登记打开") + linkKind(scheme) +
           gbkFromUtf8("的程序，链接多半打不开；请装迅雷等下载工具，或用“复制下载地址”。");
}

}  // namespace

Text cloudPlayBase(const std::string& siteId) {
    std::string base;
    if (std::optional<Text> named = runChoices().cloudPlayOverride()) {
        base = named->bytes();
    } else {
        std::shared_ptr<const SiteProfile> profile = chosenProfile();
        for (const std::shared_ptr<const SiteProfile>& chosen : chosenProfiles()) {
            if (!siteId.empty() && chosen->id == siteId) profile = chosen;
        }
        base = profile->cloudPlayAddress.bytes();
    }
    // "/?u=" is appended to it, so a configured trailing slash would double.
    while (!base.empty() && base.back() == '/') base.pop_back();
    return Text(std::move(base));
}

void onResultRightClick() {
    // Covers both a click beside the rows and a row without a name.
    if (readSelectedResult().name.empty()) return;
    ScreenPoint at = mousePosition();
    popupResultMenu(at.x, at.y);
}

void onResultMenuKey(ScreenPoint at) {
    if (readSelectedResult().name.empty()) return;
    popupResultMenu(at.x, at.y);
}

void onResultDoubleClick() { playOnline(); }

void sendToMagnetHandler() {
    SelectedResult result = readSelectedResult();
    // Only download links leave the tool: a page could point anything else
    // (web pages, files, scripts) at the desktop's openers.
    if (!isDownloadLink(result.link)) {
        showNoticeAbove(refusalNotice(result), result.detail);
        return;
    }
    if (tooLongToHand(result.link)) {
        showNoticeAbove(tooLongNotice(result.link, "交给下载工具"), result.detail);
        return;
    }
    navigateHiddenBrowser(result.link);
    // The link is handed on anyway: the desktop may know a handler that
    // xdg-mime does not report.
    const Text scheme = schemeOf(result.link);
    const bool warn = knownToHaveNoHandler(scheme);
    lookAgainLater(scheme);
    if (warn) {
        showNoticeAbove(noHandlerNotice(scheme), result.detail);
        return;
    }
    showDetail(result.detail);
}

namespace {

// A row whose detail page gave no link says why, and the action stops there.
bool saidWhyLinkMissing(const SelectedResult& result) {
    if (result.linkMissing.empty()) return false;
    showNoticeAbove(result.linkMissing, result.detail);
    return true;
}

}  // namespace

void copyLink() {
    SelectedResult result = readSelectedResult();
    if (saidWhyLinkMissing(result)) return;
    setClipboardText(result.link);
    showDetail(result.detail);
}

void playOnline() {
    SelectedResult result = readSelectedResult();
    if (saidWhyLinkMissing(result)) return;
    if (tooLongToHand(result.link)) {
        showNoticeAbove(tooLongNotice(result.link, "交给浏览器打开在线云点播"), result.detail);
        return;
    }
    // The link goes in exactly as the list shows it, not percent-encoded:
    // that is the form the cloud-play service takes.
    openInDefaultBrowser(cloudPlayBase(result.siteId) + Text("/?u=") + result.link);
    showDetail(result.detail);
}

void showDetails() { showDetail(readSelectedResult().detail); }

}  // namespace quillmoss
