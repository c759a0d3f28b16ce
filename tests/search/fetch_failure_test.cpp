// The failure messages, one rule per group of rows: each leads with what
// happened and what the user can do in the window (and only what can help),
// names the keyword whose results the list still shows, and keeps the time
// and the details below.
#include "search/fetch_failure.h"

#include <gtest/gtest.h>

#include <string>

#include "search_fixture.h"

namespace quillmoss::searchtest {
namespace {

const std::string kTime = "\r\n2015年3月7日14时5分9秒";
const std::string kSiteMenu = "可在关键字框的右键菜单“站点”中改用其他站点。";
const std::string kSite = "http://index.example";
const std::string kSiteAdvice = "\r\n尝试的地址：http://index.example。可用 --index-site 选项、QUILLMOSS_INDEX_SITE "
                                "环境变量或设置文件 ~/.config/quillmoss/quillmoss.conf 改用其他搜索站点。";
const SiteChoiceHelp kChoosing{"--index-site", "QUILLMOSS_INDEX_SITE", "~/.config/quillmoss/quillmoss.conf"};
const std::string kLater = "请稍后再试。";

FetchOutcome limited(FetchLimit limit) {
    FetchOutcome outcome;
    outcome.limit = limit;
    return outcome;
}

FetchOutcome failed(FetchFailure failure, int64_t receivedBytes = 0) {
    FetchOutcome outcome;
    outcome.failure = failure;
    outcome.receivedBytes = receivedBytes;
    return outcome;
}

FetchOutcome answered(int32_t status, std::optional<int64_t> retryAfter = std::nullopt) {
    FetchOutcome outcome;
    outcome.completed = true;
    outcome.httpStatus = status;
    outcome.retryAfterSeconds = retryAfter;
    return outcome;
}

TEST(FetchFailureMessage, FollowsTheRules) {
    const struct {
        const char* rule;
        FetchOutcome outcome;
        std::string firstLine;  // UTF-8
        bool unreachable = false;  // the address tried and the start-up choices follow the time
    } cases[] = {
        // Every cause but a stop points at the site menu first; for a site
        // that cannot be reached, the address tried and the start-up choices
        // follow the time.
        {"refused", failed(FetchFailure::connectionRefused), "无法连接到搜索站点（连接被拒绝）。" + kLater + kSiteMenu, true},
        {"not resolved", failed(FetchFailure::hostNotFound), "找不到搜索站点（域名无法解析）。请检查网络连接。" + kSiteMenu, true},
        {"connect time-out", limited(FetchLimit::connectTimeout),
         "连接搜索站点超时，站点可能暂时无法访问。" + kLater + kSiteMenu, true},
        {"tls", failed(FetchFailure::tlsFailure), "无法与搜索站点建立安全连接（证书无效或加密协商失败）。" + kSiteMenu, true},
        {"invalid address", failed(FetchFailure::invalidUrl), "搜索站点的地址无效，无法发出请求。" + kSiteMenu, true},
        // Waiting helps only where the cause can pass.
        {"404", answered(404), "搜索站点返回了错误（HTTP 404，页面不存在）。" + kSiteMenu},
        {"410", answered(410), "搜索站点返回了错误（HTTP 410，页面不存在）。" + kSiteMenu},
        {"400", answered(400), "搜索站点返回了错误（HTTP 400，请求有误）。" + kSiteMenu},
        {"403", answered(403), "搜索站点返回了错误（HTTP 403，拒绝访问）。" + kSiteMenu},
        {"500", answered(500), "搜索站点返回了错误（HTTP 500，站点内部出错）。" + kLater + kSiteMenu},
        {"redirect refused", failed(FetchFailure::redirectRefused), "搜索站点把请求转到了不支持的地址，已停止。" + kSiteMenu},
        {"redirect loop", limited(FetchLimit::tooManyRedirects), "搜索站点的跳转次数太多（可能在循环跳转），已停止。" + kSiteMenu},
        {"page too large", limited(FetchLimit::bodyTooLarge), "搜索站点返回的页面太大，已停止接收。" + kSiteMenu},
        {"undecodable", failed(FetchFailure::undecodableBody),
         "搜索站点发来的页面经过了无法解开的压缩（或压缩数据已损坏），无法读取。" + kSiteMenu},
        {"deadline", limited(FetchLimit::deadline), "搜索站点在限定的时间内没有发完页面，已停止等待。" + kLater + kSiteMenu},
        {"too slow", limited(FetchLimit::tooSlow), "搜索站点发送页面太慢，已停止等待。" + kLater + kSiteMenu},
        // A dropped connection: part of the page, or nothing at all.
        {"dropped mid-page", failed(FetchFailure::connectionLost, 1200), "搜索站点中途断开了连接，页面没有收全。" + kLater + kSiteMenu},
        {"dropped at once", failed(FetchFailure::connectionLost, 0), "搜索站点没有发回任何内容就断开了连接。" + kLater + kSiteMenu},
        // The site's own Retry-After, on the answers that carry it.
        {"429 asks to wait", answered(429, 120), "搜索站点返回了错误（HTTP 429，请求过于频繁）。站点要求等待 120 秒后再试。" + kSiteMenu},
        {"503 asks to wait", answered(503, 30), "搜索站点返回了错误（HTTP 503，站点暂时无法服务）。站点要求等待 30 秒后再试。" + kSiteMenu},
        {"503, date already past", answered(503, 0), "搜索站点返回了错误（HTTP 503，站点暂时无法服务）。" + kLater + kSiteMenu},
        {"429 without a wait", answered(429), "搜索站点返回了错误（HTTP 429，请求过于频繁）。" + kLater + kSiteMenu},
        {"500 ignores Retry-After", answered(500, 60), "搜索站点返回了错误（HTTP 500，站点内部出错）。" + kLater + kSiteMenu},
        {"stopped", limited(FetchLimit::aborted), "搜索已停止。"},
    };
    for (const auto& c : cases) {
        const FailureContext context{fixedReportTime(), Text(kSite), std::nullopt, kChoosing};
        EXPECT_EQ(utf8(fetchFailureMessage(c.outcome, context)),
                  c.firstLine + kTime + (c.unreachable ? kSiteAdvice : std::string()))
            << c.rule;
    }
}

// The ways to choose another site are the ones the run-time choices name:
// the settings file where XDG_CONFIG_HOME puts it, and none while unknown.
TEST(FetchFailureMessage, NamesTheWaysToChooseAnotherSiteAsGiven) {
    const struct {
        SiteChoiceHelp choosing;
        std::string advice;
    } cases[] = {
        {{"--index-site", "QUILLMOSS_INDEX_SITE", "/srv/conf/quillmoss/quillmoss.conf"},
         "可用 --index-site 选项、QUILLMOSS_INDEX_SITE 环境变量或设置文件 /srv/conf/quillmoss/quillmoss.conf "
         "改用其他搜索站点。"},
        {{"--index-site", "QUILLMOSS_INDEX_SITE", ""}, "可用 --index-site 选项、QUILLMOSS_INDEX_SITE 环境变量改用其他搜索站点。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advice);
        const FailureContext context{fixedReportTime(), Text(kSite), std::nullopt, c.choosing};
        EXPECT_EQ(utf8(fetchFailureMessage(failed(FetchFailure::connectionRefused), context)),
                  "无法连接到搜索站点（连接被拒绝）。" + kLater + kSiteMenu + kTime + "\r\n尝试的地址：" + kSite + "。" +
                      c.advice);
    }
}

TEST(FetchFailureMessage, NamesTheKeywordTheListStillShows) {
    const FetchOutcome outcome = answered(404);
    const std::string cause = "搜索站点返回了错误（HTTP 404，页面不存在）。" + kSiteMenu;
    const struct {
        std::optional<Text> listKeyword;
        std::string after;
    } cases[] = {
        {std::nullopt, ""},
        {gbk("流浪地球"), "\r\n列表中仍是上一次搜索“流浪地球”的结果。"},
        {Text(), "\r\n列表中仍是上一次搜索（关键字为空）的结果。"},
    };
    for (const auto& c : cases) {
        const FailureContext context{fixedReportTime(), Text(kSite), c.listKeyword, kChoosing};
        EXPECT_EQ(utf8(fetchFailureMessage(outcome, context)), cause + c.after + kTime);
    }
    // A repeated failure reads as new.
    const FailureContext later{DateTime{2015, 3, 7, 14, 5, 10}, Text(kSite), std::nullopt, kChoosing};
    EXPECT_EQ(utf8(fetchFailureMessage(outcome, later)), cause + "\r\n2015年3月7日14时5分10秒");
}

}  // namespace
}  // namespace quillmoss::searchtest
