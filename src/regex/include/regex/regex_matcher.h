// Regular expressions in the VBScript/JScript dialect on PCRE2 (16-bit units,
// JIT). An object is used on one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "text/text.h"
#include "text/work_budget.h"

namespace quillmoss {

// A search's allowance of engine steps: stepsPerUnit for each unit of the
// subject plus baseSteps.
struct StepBudget {
    uint32_t stepsPerUnit = 0;
    uint64_t baseSteps = 0;
};

// An omitted option takes its default: caseSensitive off, multiline on,
// global on, quotePlaceholder off.
struct ExecuteOptions {
    std::optional<bool> caseSensitive;
    std::optional<bool> multiline;
    std::optional<bool> global;
    std::optional<bool> quotePlaceholder;
    // When given, the search draws on this budget (and stops when it is
    // spent, its deadline passes or its command is stopped) instead of one of
    // its own. Not owned; it must outlive the execute.
    WorkBudget* budget = nullptr;
    // Matches kept at most (unset: all); a search that finds one more stops
    // early there.
    std::optional<int32_t> maxMatches;
    // Given: the search's step allowance instead of the built-in one (with a
    // budget given as well, the search stops at whichever runs out first).
    // Lets a caller cut an honest subject short where a work bound would.
    std::optional<StepBudget> stepBudget;
};

class RegexMatcher {
public:
    RegexMatcher();
    virtual ~RegexMatcher();
    RegexMatcher(const RegexMatcher&) = delete;
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    // False when the pattern is rejected.
    virtual bool execute(const Text& pattern, const Text& subject, const ExecuteOptions& options = {});
    virtual Text pattern() const;
    virtual Text replace(const Text& replacement = Text()) const;
    virtual int32_t matchCount() const;
    // Indexes are 1-based; position receives the 0-based byte offset in the
    // subject (-2 when not found).
    virtual Text matchText(int32_t index, int32_t* position = nullptr) const;
    virtual Text subMatchText(int32_t matchIndex, int32_t groupIndex, int32_t* position = nullptr) const;
    virtual int32_t subMatchCount() const;

    // True when the last execute ran out of its work bound (engine steps,
    // engine memory, or the clock as a last resort) and kept only the
    // matches found before that point; execute still returns true, and
    // replace() works from those matches.
    bool stoppedEarly() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quillmoss
