// The work one page's reading may cost, shared by every step that reads it:
// each regular-expression search, XPath evaluation and filter draws on it,
// so that the whole page is bounded by one figure proportional to its size,
// however many steps, rows and fields the profile has. Counted in work
// units, never in time, so a page reads the same on every machine; the
// deadline is only a seconds-scale net under it. The command's stop token
// ends the reading too. One thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string_view>

namespace quillmoss {

class WorkBudget {
public:
    using Clock = std::chrono::steady_clock;

    // Units for a page of `pageBytes`: kUnitsPerByte for each byte and
    // kBaseUnits more; the deadline allows kSecondsPerMiB seconds per MiB,
    // at least kMinimumSeconds.
    static constexpr uint64_t kUnitsPerByte = 128;
    static constexpr uint64_t kBaseUnits = uint64_t{1} << 24;
    static constexpr int kSecondsPerMiB = 10;
    static constexpr int kMinimumSeconds = 10;
    static WorkBudget forPage(size_t pageBytes, std::stop_token stop = {});

    WorkBudget(uint64_t units, std::stop_token stop, Clock::time_point deadline);

    // Takes `units` from what is left. False once the budget is spent, the
    // stop was requested or the deadline passed; from then on every charge
    // fails and nothing more is taken.
    bool charge(uint64_t units);
    // Whether reading may go on (the same checks, charging nothing).
    bool mayContinue();

    uint64_t remaining() const { return remaining_; }
    // The reading ran out of work or time: what was read stays, read in part.
    bool exhausted() const { return exhausted_; }
    // The command was stopped: what was read is to be dropped.
    bool stopped() const { return stopped_; }
    bool ended() const { return exhausted_ || stopped_; }
    // The stop as seen now (an atomic read); also marks the budget stopped.
    bool stopRequested();
    Clock::time_point deadline() const { return deadline_; }
    const std::stop_token& stopToken() const { return stop_; }
    // A step ran into the bound on its own count (what was left of this
    // budget, or a limit of its own): the page is read in part.
    void markExhausted() { exhausted_ = true; }

private:
    uint64_t remaining_;
    std::stop_token stop_;
    Clock::time_point deadline_;
    uint32_t checks_ = 0;
    bool exhausted_ = false;
    bool stopped_ = false;
};

// Where a long GBK text may be cut for a conversion in pieces, between which
// a stop is looked at: the first place at or after `from + target` where a
// character surely starts (after a byte below 0x80 that cannot be the second
// of a four-byte sequence), so that the pieces convert to exactly what the
// whole does. The text's end when there is none.
size_t conversionPieceEnd(std::string_view gbk, size_t from, size_t target);

// Pieces of about this size take some milliseconds each to convert.
inline constexpr size_t kConversionPiece = 1 << 20;

}  // namespace quillmoss
