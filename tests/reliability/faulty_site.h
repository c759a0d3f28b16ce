// A result site for the soak: every request gets, after a random delay, a page
// of random length and row count, or one of the faults a real site shows
// (an error status, a reset, a stall, an oversized or non-HTTP answer, an
// empty page). The replies follow from the seed and the order in which
// requests arrive, so a seed names one sequence of replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "support/test_server.h"

namespace quillmoss::reliability {

class FaultySite {
public:
    // Bodies the soak's body limit must refuse are longer than this.
    static constexpr std::size_t kBodyLimit = 1 << 20;
    // A keyword with this text always gets the same good page of kFinalRows rows.
    static constexpr const char* kFinalKeyword = "final";
    static constexpr int kFinalRows = 7;

    explicit FaultySite(uint32_t seed);
    ~FaultySite();

    std::string baseUrl() const;
    std::size_t requestCount() const;
    // The longest body of a page the site served whole (not the faults).
    std::size_t largestPageBytes() const;

    // The final page's names and links as the list shows them.
    static std::string finalName(int row);
    static std::string finalLink(int row);

private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<testsupport::TestServer> server_;
};

}  // namespace quillmoss::reliability
