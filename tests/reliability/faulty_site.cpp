/*
 * Serves a fixed sequence of result pages and faults from a test server: each reply comes from a
 * generator seeded with the site seed mixed with the request's index, so a seed and an index
 * always give the same reply. State holds the seed and the largest good reply, and is shared
 * between FaultySite and the server's handler. reply() picks the final page, a fault or a good
 * page, and fault() starts from a good page before changing it.
 */
#include "faulty_site.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>

#include "reliability_harness.h"

namespace quillmoss::reliability {
namespace {

namespace ts = quillmoss::testsupport;

std::string pageOf(const std::string& results, int pages, std::size_t padding) {
    return "<html><head><meta charset=\"utf-8\"></head><body>\n<!--" + std::string(padding, '.') + "-->\n" +
           results + "<table class=\"pager\"><tr><td>上一个</td><td>1/" + std::to_string(pages) +
           "</td><td>下一个</td></tr></table>\n</body></html>\n";
}

std::string okReply(const std::string& body) {
    return ts::response("HTTP/1.1 200 OK", "Content-Type: text/html; charset=utf-8\r\n", body);
}

std::string magnetOf(uint64_t id) {
    static const char digits[] = "0123456789abcdef";
    std::string hash(40, '0');
    // Fills the hash from its last character leftwards with id's low nibbles, stopping when id
    // runs out; e.g. id 0x2F gives 38 zeros followed by "2f".
    for (int i = 39; i >= 0 && id != 0; --i, id >>= 4) hash[static_cast<std::size_t>(i)] = digits[id & 15];
    return "magnet:?xt=urn:btih:" + hash;
}

}  // namespace

struct FaultySite::State {
    uint32_t seed = 0;
    std::atomic<std::size_t> largestPage{0};

    void servedPage(std::size_t bytes) {
        std::size_t seen = largestPage.load();
        // Raises largestPage without a lock: a failed exchange reloads seen, and the loop ends
        // once the stored value is at least bytes.
        while (bytes > seen && !largestPage.compare_exchange_weak(seen, bytes)) {}
    }

    ts::Reply goodPage(std::mt19937& random, int index) {
        // Rows run from 0 to 40, and row k's link is magnetOf(index * 100 + k); e.g. index 3, row
        // 7 gives id 307.
        const int rows = static_cast<int>(random() % 41);
        std::string results;
        for (int k = 0; k < rows; ++k) {
            results += resultBlock("Result " + std::to_string(index) + "-" + std::to_string(k),
                                   magnetOf(static_cast<uint64_t>(index) * 100 + static_cast<uint64_t>(k)) +
                                       "&amp;dn=" + std::to_string(k));
        }
        const std::string body = pageOf(results, 1 + static_cast<int>(random() % 9), random() % (512 << 10));
        ts::Reply reply;
        reply.bytes = okReply(body);
        reply.delay = std::chrono::milliseconds(random() % 16);
        if (random() % 5 == 0) {
            reply.trickleBytes = 8 << 10;
            reply.trickleGap = std::chrono::milliseconds(1);
        }
        return reply;
    }

    ts::Reply fault(std::mt19937& random, uint32_t kind, int index) {
        ts::Reply reply = goodPage(random, index);
        reply.trickleBytes = 0;
        switch (kind) {
        case 0:  // stall before or inside the body
            // Half the stalls send nothing, the rest stop halfway through the reply.
            reply.sendLimit = random() % 2 == 0 ? 0 : reply.bytes.size() / 2;
            reply.ending = ts::Ending::stall;
            break;
        case 1:
            reply.bytes = ts::response("HTTP/1.1 500 Internal Server Error", "", "<html>oops</html>");
            break;
        case 2:
            reply.sendLimit = reply.bytes.size() / 2;
            reply.ending = ts::Ending::reset;
            break;
        case 3:
            reply.bytes = okReply(std::string(kBodyLimit + 4096, ' '));
            break;
        case 4:
            reply.bytes = "\x16\x03\x01 not http at all";
            break;
        default:
            reply.bytes = okReply("");
            break;
        }
        return reply;
    }

    ts::Reply reply(const ts::RecordedRequest& request) {
        if (request.requestLine.find(kFinalKeyword) != std::string::npos) return finalPage();
        // Gives each index its own generator seed; multiplying by an odd constant keeps distinct
        // indexes distinct modulo 2^32.
        std::mt19937 random(seed ^ (static_cast<uint32_t>(request.index) * 2654435761u));
        const auto roll = static_cast<uint32_t>(random() % 100);
        // 30 rolls of 100 are faults, and roll % 6 gives each of the six kinds five rolls; e.g.
        // roll 14 is kind 2, a reset. Faults never reach largestPage.
        if (roll < 30) return fault(random, roll % 6, request.index);
        ts::Reply page = goodPage(random, request.index);
        servedPage(page.bytes.size());
        return page;
    }

    ts::Reply finalPage() {
        std::string results;
        for (int k = 0; k < kFinalRows; ++k) {
            results += resultBlock(finalName(k), finalLink(k));  // no '&' in the link: shown as is
        }
        ts::Reply reply;
        reply.bytes = okReply(pageOf(results, 1, 0));
        return reply;
    }
};

FaultySite::FaultySite(uint32_t seed) : state_(std::make_shared<State>()) {
    state_->seed = seed;
    // The handler holds its own shared_ptr to State, so State outlives any call the server still
    // makes into it.
    server_ = std::make_unique<ts::TestServer>(
        [state = state_](const ts::RecordedRequest& request) { return state->reply(request); },
        ts::ServerOptions{.keepRequests = false});
}

FaultySite::~FaultySite() = default;

std::string FaultySite::baseUrl() const { return server_->url(""); }

std::size_t FaultySite::requestCount() const { return server_->requestCount(); }

std::size_t FaultySite::largestPageBytes() const { return state_->largestPage.load(); }

std::string FaultySite::finalName(int row) { return "Final " + std::to_string(row); }

std::string FaultySite::finalLink(int row) { return magnetOf(0xF1A1000u + static_cast<uint64_t>(row)); }

}  // namespace quillmoss::reliability
