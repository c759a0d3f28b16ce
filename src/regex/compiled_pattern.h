// A translated pattern compiled by PCRE2 (16-bit units, JIT) and the
// global search loop over it. Internal to the regex module. A compiled
// pattern never changes: any number of threads may search with it at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "dialect.h"

namespace quillmoss::regex {

struct MatchOptions {
    bool ignoreCase = true;
    bool multiline = true;
};

// Bounds on one search, counted in engine steps so that a subject gives the
// same matches on every machine and in every build; only the deadline reads
// the clock, as a last resort far beyond any step budget.
struct SearchLimits {
    // Engine steps allowed at one start position (PCRE2's match limit).
    uint32_t stepsPerStart = 1u << 20;
    // Steps charged to each start position tried before a start has needed
    // more; a start that needs more makes its call run again with sixteen
    // times the allowance, up to stepsPerStart.
    uint32_t firstStepsPerStart = 32;
    // Steps the whole search may be charged: stepsPerUnit for each unit of
    // the subject, plus baseSteps. With stepsPerUnit at least
    // firstStepsPerStart, a search whose every start fits the first
    // allowance never runs out (no more than length + 1 starts are tried).
    uint32_t stepsPerUnit = 64;
    uint64_t baseSteps = 1u << 20;
    // When given, the whole search may be charged this much instead.
    std::optional<uint64_t> totalSteps;
    // Units of the subject a start may see at first, past the start; a start
    // that reaches the end of what it sees is tried again, alone, seeing
    // four times as much. Each start is charged what it may see as well as
    // its step allowance. With stepsPerUnit at least firstStepsPerStart +
    // firstWindow, the search above still never runs out.
    size_t firstWindow = 32;
    // The last resort: the search stops here, keeping what it found.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    // Matches kept at most; one more found stops the search early.
    size_t maxMatches = SIZE_MAX;
    // The command that wants the search was stopped: it ends at once.
    std::stop_token stop;
    // Off only to check that skipping impossible starts changes no result.
    bool skipImpossibleStarts = true;
};

inline constexpr size_t kUnset = static_cast<size_t>(-1);

struct SearchOutcome {
    // (groupCount + 1) start/end pairs per match, in UTF-16 units; kUnset
    // for a group that took no part.
    std::vector<size_t> offsets;
    size_t matchCount = 0;
    bool stoppedEarly = false;
    // The stop was requested (then stoppedEarly too).
    bool stopped = false;
    // Steps and units the search was charged.
    uint64_t charged = 0;
};

class CompiledPattern {
public:
    // The compiled form of `pattern` with these options, made once and then
    // shared from a cache that every thread may use; null when the dialect
    // or PCRE2 rejects the pattern. The cache is process-wide on purpose: a
    // compiled pattern depends only on the pattern and the options, so
    // sharing it changes no result, only how often PCRE2 compiles.
    static std::shared_ptr<const CompiledPattern> cached(std::u16string_view pattern, const MatchOptions& options);

    // Null when PCRE2 does not accept the translated pattern.
    static std::unique_ptr<CompiledPattern> compile(const Translation& translation, const MatchOptions& options);
    ~CompiledPattern();
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;

    uint32_t groupCount() const { return groupCount_; }

    // All matches left to right (only the first unless global); after an
    // empty match the search goes on one unit further.
    SearchOutcome search(std::u16string_view subject, bool global, const SearchLimits& limits) const;

private:
    struct Engine;
    struct Region;
    Region planRegion(std::u16string_view subject, size_t from) const;
    explicit CompiledPattern(std::unique_ptr<Engine> engine, const Translation& translation, bool ignoreCase);

    const std::unique_ptr<Engine> engine_;
    const uint32_t groupCount_;
    const bool lineLocal_;
    const bool endsWithLastRun_;
    const bool ignoreCase_;
    const std::vector<std::u16string> runs_;
};

}  // namespace quillmoss::regex
