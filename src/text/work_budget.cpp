#include "text/work_budget.h"

#include <algorithm>

namespace quillmoss {

WorkBudget WorkBudget::forPage(size_t pageBytes, std::stop_token stop) {
    const double mib = static_cast<double>(pageBytes) / (1 << 20);
    const auto net = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max<double>(kMinimumSeconds, kSecondsPerMiB * mib)));
    return WorkBudget(kBaseUnits + kUnitsPerByte * static_cast<uint64_t>(pageBytes), std::move(stop),
                      Clock::now() + net);
}

WorkBudget::WorkBudget(uint64_t units, std::stop_token stop, Clock::time_point deadline)
    : remaining_(units), stop_(std::move(stop)), deadline_(deadline) {}

bool WorkBudget::stopRequested() {
    if (!stopped_ && stop_.stop_requested()) stopped_ = true;
    return stopped_;
}

bool WorkBudget::mayContinue() {
    if (ended()) return false;
    if (stopRequested()) return false;
    // The clock is read now and then: it is only the net.
    if ((++checks_ & 63) == 0 && Clock::now() >= deadline_) exhausted_ = true;
    return !exhausted_;
}

bool WorkBudget::charge(uint64_t units) {
    if (!mayContinue()) return false;
    if (units > remaining_) {
        remaining_ = 0;
        exhausted_ = true;
        return false;
    }
    remaining_ -= units;
    return true;
}

size_t conversionPieceEnd(std::string_view gbk, size_t from, size_t target) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(gbk[at]); };
    for (size_t at = std::max<size_t>(from + target, 2); at < gbk.size(); ++at) {
        // A byte below 0x80 ends a character: alone, as the second of two,
        // or as the fourth of four; a digit may also be the second of four,
        // but then it follows a byte from 0x81 up.
        const bool digit = byte(at - 1) >= 0x30 && byte(at - 1) <= 0x39;
        if (byte(at - 1) < 0x80 && (!digit || byte(at - 2) < 0x80)) return at;
    }
    return gbk.size();
}

}  // namespace quillmoss
