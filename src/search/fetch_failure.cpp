#include "search/fetch_failure.h"

#include <string>
#include <string_view>

#include "text/codepage.h"

namespace quillmoss {
namespace {

// The cause in words (UTF-8), and what may help.
struct Cause {
    std::string text;
    bool retry = false;        // waiting and pressing again can help
    bool unreachable = false;  // the site could not be reached: name it and how to choose another
};

const char* httpStatusMeaning(int32_t status) {
    switch (status) {
        case 400: return "请求有误";
        case 401:
        case 403: return "拒绝访问";
        case 404:
        case 410: return "页面不存在";
        case 408: return "请求超时";
        case 429: return "请求过于频繁";
        case 502:
        case 503:
        case 504: return "站点暂时无法服务";
        default: return status >= 500 ? "站点内部出错" : "请求未被接受";
    }
}

// libcurl's words, kept to printable ASCII and without the characters that
// would read as markup in the status box.
std::string plainDetail(std::string_view detail) {
    std::string out;
    for (char c : detail) {
        if (out.size() >= 160) break;
        if (c >= 0x20 && c < 0x7F && c != '<' && c != '>' && c != '&') out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::optional<Cause> limitCause(FetchLimit limit) {
    switch (limit) {
        case FetchLimit::none: return std::nullopt;
        case FetchLimit::connectTimeout: return Cause{"连接搜索站点超时，站点可能暂时无法访问。", true, true};
        case FetchLimit::stalled: return Cause{"搜索站点长时间没有回应，已停止等待。", true};
        case FetchLimit::deadline: return Cause{"搜索站点在限定的时间内没有发完页面，已停止等待。", true};
        case FetchLimit::tooSlow: return Cause{"搜索站点发送页面太慢，已停止等待。", true};
        case FetchLimit::bodyTooLarge: return Cause{"搜索站点返回的页面太大，已停止接收。"};
        case FetchLimit::headerTooLarge: return Cause{"搜索站点返回的响应头太大，已停止接收。"};
        case FetchLimit::tooManyRedirects:
        case FetchLimit::tooManyMoves: return Cause{"搜索站点的跳转次数太多（可能在循环跳转），已停止。"};
        case FetchLimit::aborted: return Cause{"搜索已停止。"};
    }
    return std::nullopt;
}

Cause statusCause(int32_t status) {
    // A request the site refused or does not know stays refused; only a
    // time-out, a rate limit or trouble on the site's side can pass.
    const bool passes = status == 408 || status == 429 || status >= 500;
    return Cause{"搜索站点返回了错误（HTTP " + std::to_string(status) + "，" + httpStatusMeaning(status) + "）。",
                 passes};
}

Cause failureCause(const FetchOutcome& outcome) {
    switch (outcome.failure) {
        case FetchFailure::none:
        case FetchFailure::other: break;
        case FetchFailure::invalidUrl: return Cause{"搜索站点的地址无效，无法发出请求。", false, true};
        case FetchFailure::hostNotFound: return Cause{"找不到搜索站点（域名无法解析）。请检查网络连接。", false, true};
        case FetchFailure::connectionRefused: return Cause{"无法连接到搜索站点（连接被拒绝）。", true, true};
        case FetchFailure::connectionLost:
            if (outcome.receivedBytes > 0) return Cause{"搜索站点中途断开了连接，页面没有收全。", true};
            return Cause{"搜索站点没有发回任何内容就断开了连接。", true};
        case FetchFailure::tlsFailure:
            return Cause{"无法与搜索站点建立安全连接（证书无效或加密协商失败）。", false, true};
        case FetchFailure::redirectRefused: return Cause{"搜索站点把请求转到了不支持的地址，已停止。"};
        case FetchFailure::badResponse: return Cause{"搜索站点的回应无法识别，不是有效的网页。"};
        case FetchFailure::undecodableBody:
            return Cause{"搜索站点发来的页面经过了无法解开的压缩（或压缩数据已损坏），无法读取。"};
    }
    const std::string detail = plainDetail(outcome.transportError);
    if (!detail.empty()) return Cause{"搜索失败（" + detail + "）。", true};
    return Cause{"搜索失败，没有收到搜索站点的有效回应。", true};
}

Cause causeOf(const FetchOutcome& outcome) {
    if (std::optional<Cause> cause = limitCause(outcome.limit)) return *cause;
    if (outcome.completed && outcome.httpStatus >= 400) return statusCause(outcome.httpStatus);
    return failureCause(outcome);
}

// The site's own word on when to come back, for the two answers that carry it.
std::string retryAdvice(const FetchOutcome& outcome) {
    const bool asksToWait = outcome.completed && (outcome.httpStatus == 429 || outcome.httpStatus == 503);
    if (asksToWait && outcome.retryAfterSeconds.value_or(0) > 0) {
        return "站点要求等待 " + std::to_string(*outcome.retryAfterSeconds) + " 秒后再试。";
    }
    return "请稍后再试。";
}

constexpr char kSiteMenuAdvice[] = "可在关键字框的右键菜单“站点”中改用其他站点。";

Text siteAdvice(const Text& site, const SiteChoiceHelp& choosing) {
    std::string ways = "。可用 " + choosing.option + " 选项、" + choosing.variable + " 环境变量";
    if (!choosing.settingsFile.empty()) ways += "或设置文件 " + choosing.settingsFile + " ";
    return gbkFromUtf8("\r\n尝试的地址：") + site + gbkFromUtf8(ways + "改用其他搜索站点。");
}


}  // namespace

// The box shows about three lines: what happened and what to do in the
// window come first, with whose results the list still holds; the time and
// the ways to choose a site before the tool starts follow below.
Text fetchFailureMessage(const FetchOutcome& outcome, const FailureContext& context) {
    const Cause cause = causeOf(outcome);
    Text message = gbkFromUtf8(cause.text);
    if (cause.retry) message += gbkFromUtf8(retryAdvice(outcome));
    // A search the user stopped needs no remedy.
    if (outcome.limit != FetchLimit::aborted) message += gbkFromUtf8(kSiteMenuAdvice);
    if (context.listKeyword) message += listStillShowsLine(*context.listKeyword);
    message += Text("\r\n") + toText(context.when);
    if (cause.unreachable) message += siteAdvice(context.site, context.choosing);
    return message;
}

Text listStillShowsLine(const Text& keyword) {
    if (keyword.empty()) return gbkFromUtf8("\r\n列表中仍是上一次搜索（关键字为空）的结果。");
    return gbkFromUtf8("\r\n列表中仍是上一次搜索“") + keyword + gbkFromUtf8("”的结果。");
}

}  // namespace quillmoss
