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

}  // namespace quillmoss
