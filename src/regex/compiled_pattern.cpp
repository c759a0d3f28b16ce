#define PCRE2_CODE_UNIT_WIDTH 16
#include "compiled_pattern.h"

#include <pcre2.h>

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quillmoss::regex {
namespace {

constexpr PCRE2_SIZE kJitStackStart = 32 * 1024;
constexpr PCRE2_SIZE kJitStackMax = 8 * 1024 * 1024;
// The interpreter's backtracking memory and nesting, when JIT is unavailable.
// JIT code has its own bound, the stack above.
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
constexpr uint32_t kDepthLimit = 1'000'000;

// The dialect's options, as PCRE2 spells them:
// - No UTF: the dialect counts UTF-16 units, and so does PCRE2 without UTF
//   ("." takes one unit, an empty match moves one unit on). It is also
//   several times faster, and there is no UTF check to repeat on every call
//   of the global loop. Non-ASCII case variants are spelled out by the
//   translation instead; PCRE2's own caseless tables fold A-Z with a-z only.
// - NEWLINE_LF (set in the compile context): "." excludes the line feed only,
//   and a line break for "^" and "$" is a line feed only. VBScript defines
//   "." this way; JScript would also exclude \r, U+2028 and U+2029.
// - DOLLAR_ENDONLY: without Multiline, "$" matches at the very end only, not
//   before a final line feed.
// - ALT_CIRCUMFLEX: with Multiline, "^" also matches after a final line feed.
// - MATCH_UNSET_BACKREF: a backreference to a group that took no part
//   matches the empty string.
// - ALLOW_EMPTY_CLASS: "[]" matches nothing and "[^]" any character.
// \d \w \s \b stay ASCII (no PCRE2_UCP), as the dialect defines them:
// [0-9], [A-Za-z0-9_], [ \f\n\r\t\v].
constexpr uint32_t kCompileOptions = PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX | PCRE2_MATCH_UNSET_BACKREF |
                                     PCRE2_ALLOW_EMPTY_CLASS | PCRE2_NEVER_UTF | PCRE2_NEVER_UCP |
                                     PCRE2_NEVER_BACKSLASH_C;

bool isAsciiLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether the engine could take `have` for the pattern's literal `want`.
// It may say yes where the engine says no (that only skips fewer starts),
// never the other way round. With IgnoreCase, ASCII letters fold among
// themselves and a non-ASCII unit only ever matches non-ASCII variants.
bool mayEqual(char16_t want, char16_t have, bool ignoreCase) {
    if (want == have) return true;
    if (!ignoreCase) return false;
    if (want < 0x80) return isAsciiLetter(want) && have < 0x80 && (want | 0x20) == (have | 0x20);
    return have >= 0x80;
}

#ifdef __SSE2__
__m128i loadUnits(const char16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// The first line feed in s[from, n), or n.
size_t findLineFeed(std::u16string_view s, size_t from) {
    const char16_t* p = s.data();
    const size_t n = s.size();
    size_t i = from;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi16(0x0A);
    for (; i + 8 <= n; i += 8) {
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(loadUnits(p + i), lf));
        if (mask != 0) return i + (static_cast<unsigned>(__builtin_ctz(static_cast<unsigned>(mask))) >> 1);
    }
#endif
    for (; i < n; ++i)
        if (p[i] == 0x0A) return i;
    return n;
}

// The last j in [from, to) with p[j] equal to a or b.
size_t findLastOf(const char16_t* p, size_t from, size_t to, char16_t a, char16_t b) {
    size_t i = to;
#ifdef __SSE2__
    const __m128i va = _mm_set1_epi16(static_cast<short>(a));
    const __m128i vb = _mm_set1_epi16(static_cast<short>(b));
    while (i >= from + 8) {
        const __m128i v = loadUnits(p + i - 8);
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, va), _mm_cmpeq_epi16(v, vb)));
        if (mask != 0) return i - 8 + ((31u - static_cast<unsigned>(__builtin_clz(static_cast<unsigned>(mask)))) >> 1);
        i -= 8;
    }
#endif
    while (i > from) {
        --i;
        if (p[i] == a || p[i] == b) return i;
    }
    return kUnset;
}

// The last place q in [from, limit - run.size()] where run may occur.
size_t lastOccurrence(std::u16string_view s, std::u16string_view run, size_t from, size_t limit, bool ignoreCase) {
    const size_t m = run.size();
    if (limit < from + m) return kUnset;
    const char16_t last = run[m - 1];
    const auto matchesAt = [&](size_t q) {
        for (size_t k = 0; k + 1 < m; ++k)
            if (!mayEqual(run[k], s[q + k], ignoreCase)) return false;
        return true;
    };
    if (ignoreCase && last >= 0x80) {
        for (size_t q = limit - m + 1; q-- > from;)
            if (mayEqual(last, s[q + m - 1], ignoreCase) && matchesAt(q)) return q;
        return kUnset;
    }
    char16_t a = last, b = last;
    if (ignoreCase && isAsciiLetter(last)) {
        a = static_cast<char16_t>(last | 0x20);
        b = static_cast<char16_t>(last & ~0x20);
    }
    size_t end = limit;  // the run's last unit lies before this
    for (;;) {
        const size_t j = findLastOf(s.data(), from + m - 1, end, a, b);
        if (j == kUnset) return kUnset;
        if (matchesAt(j + 1 - m)) return j + 1 - m;
        end = j;
    }
}

// What a search has been charged, kept by the callout that the engine calls
// at every start position it tries, inside a single pcre2_match call: a long
// unanchored scan is charged (and stopped) start by start.
struct StepMeter {
    uint64_t budget = 0;
    uint64_t charged = 0;
    uint32_t perStart = 0;  // the allowance of the current call
    size_t cut = 0;         // where the current call's view of the subject ends
    size_t only = kUnset;   // when set, the one start the current call may try
    size_t lastStart = 0;
    uint32_t starts = 0;
    std::chrono::steady_clock::time_point deadline;
    const std::stop_token* stop = nullptr;
    bool refused = false;
    bool stopped = false;
    bool pastOnlyStart = false;

    bool outOfTime() const { return std::chrono::steady_clock::now() >= deadline; }
};

// Each start is charged the most it may cost: its whole step allowance
// (PCRE2 does not say how many steps a call took) and every unit it may see,
// since a run of one character or class (\d+, [^<]*, .*) is scanned within a
// single engine step however long it is.
int chargeStart(pcre2_callout_block* block, void* data) {
    auto* meter = static_cast<StepMeter*>(data);
    const size_t start = block->start_match;
    if (meter->only != kUnset && start != meter->only) {
        // JIT code takes no anchoring option at match time: the callout
        // ends a call that should try one start when it moves on.
        meter->pastOnlyStart = true;
        return PCRE2_ERROR_CALLOUT;
    }
    meter->lastStart = start;
    meter->charged += meter->perStart + (meter->cut - std::min(start, meter->cut));
    if (meter->charged > meter->budget) {
        meter->refused = true;
        return PCRE2_ERROR_CALLOUT;
    }
    if ((++meter->starts & 255) == 0) {
        if (meter->stop->stop_requested()) {
            meter->stopped = true;
            return PCRE2_ERROR_CALLOUT;
        }
        if (meter->outOfTime()) {
            meter->refused = true;
            return PCRE2_ERROR_CALLOUT;
        }
    }
    return 0;
}

}  // namespace

struct CompiledPattern::Engine {
    pcre2_code* code = nullptr;
    bool jit = false;
    bool usesOffsetLimit = false;

    ~Engine() { pcre2_code_free(code); }
};

namespace {

// What a thread needs to run any pattern: a match context and the JIT stack
// assigned to it. Kept per thread and reused, as a JIT stack is a mapping of
// its own; the compiled code itself is shared by every thread.
struct MatchScratch {
    pcre2_match_context* context = pcre2_match_context_create(nullptr);
    pcre2_jit_stack* jitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);

    MatchScratch() {
        if (context == nullptr) return;
        if (jitStack != nullptr) pcre2_jit_stack_assign(context, nullptr, jitStack);
        pcre2_set_heap_limit(context, kHeapLimitKiB);
        pcre2_set_depth_limit(context, kDepthLimit);
    }
    ~MatchScratch() {
        pcre2_jit_stack_free(jitStack);
        pcre2_match_context_free(context);
    }
    MatchScratch(const MatchScratch&) = delete;
    MatchScratch& operator=(const MatchScratch&) = delete;
};

// Per thread because PCRE2's match context and JIT stack are scratch space
// that one search at a time may use; they carry nothing from one to the next.
MatchScratch& threadScratch() {
    thread_local MatchScratch scratch;
    return scratch;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

}  // namespace

std::unique_ptr<CompiledPattern> CompiledPattern::compile(const Translation& translation,
                                                          const MatchOptions& options) {
    // The callout at the front runs at each start position the engine
    // tries; the group keeps it in front of every alternative. JIT code
    // counts steps its own way, so every build and machine must take the
    // same road: JIT is built into each PCRE2 we ship on, and the
    // interpreter only stands in where the system refuses executable memory.
    std::u16string wrapped = u"(?C)(?:";
    wrapped += translation.pcre2;
    wrapped += u')';

    uint32_t flags = kCompileOptions;
    if (options.ignoreCase) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    const bool usesOffsetLimit = !translation.requiredRuns.empty();
    if (usesOffsetLimit) flags |= PCRE2_USE_OFFSET_LIMIT;

    auto engine = std::make_unique<Engine>();
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (cc == nullptr) return nullptr;
    pcre2_set_newline(cc, PCRE2_NEWLINE_LF);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    engine->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(wrapped.data()), wrapped.size(), flags, &error,
                                 &errorOffset, cc);
    pcre2_compile_context_free(cc);
    if (engine->code == nullptr) return nullptr;

    // Partial matching stays on the JIT road too: see search().
    engine->jit = pcre2_jit_compile(engine->code, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    engine->usesOffsetLimit = usesOffsetLimit;
    return std::unique_ptr<CompiledPattern>(new CompiledPattern(std::move(engine), translation, options.ignoreCase));
}

CompiledPattern::CompiledPattern(std::unique_ptr<Engine> engine, const Translation& translation, bool ignoreCase)
    : engine_(std::move(engine)),
      groupCount_(translation.groupCount),
      lineLocal_(translation.lineLocal),
      endsWithLastRun_(translation.endsWithLastRun),
      ignoreCase_(ignoreCase),
      runs_(translation.requiredRuns) {}

CompiledPattern::~CompiledPattern() = default;

// Where a match may start and end, worked out once per line (or once for
// the whole subject when a match may cross lines). Every match holds the
// required runs in order, so the last place the first run can take with the
// others after it bounds the start, and when the pattern ends in the last
// run, the end of that run's last occurrence bounds the end.
struct CompiledPattern::Region {
    bool valid = false;
    bool hopeless = false;
    size_t end = 0;
    size_t startBound = 0;
    size_t cut = 0;
};

CompiledPattern::Region CompiledPattern::planRegion(std::u16string_view subject, size_t from) const {
    const size_t n = subject.size();
    Region region;
    region.valid = true;
    region.end = lineLocal_ ? findLineFeed(subject, from) : n;
    // Only a pattern that never looks past its match may see a shortened
    // subject; any other keeps the whole of it, "$" and lookaheads included.
    region.cut = n;
    size_t limit = region.end;
    for (size_t i = runs_.size(); i-- > 0;) {
        const size_t q = lastOccurrence(subject, runs_[i], from, limit, ignoreCase_);
        if (q == kUnset) {
            region.hopeless = true;
            return region;
        }
        if (i + 1 == runs_.size() && endsWithLastRun_) region.cut = q + runs_[i].size();
        limit = q;
    }
    region.startBound = limit;
    return region;
}

// A start sees the subject only up to a cut, with PCRE2_PARTIAL_HARD: a
// scan that reaches the cut makes the engine stop there and report a partial
// match at that start, and then that start alone is tried again seeing four
// times as much, until it sees the whole subject. Before the cut the engine
// takes exactly the path it would take over the whole subject (with partial
// matching it also drops the optimisations that look at the subject's
// length), so the matches are the same; but each start is charged no more
// than it may see, and a start that scans far pays for it. So `\d+\s*/` over
// a long run of digits costs the budget as much as it costs the machine, and
// runs out of it, instead of taking time no step count sees.
SearchOutcome CompiledPattern::search(std::u16string_view subject, bool global, const SearchLimits& limits) const {
    SearchOutcome out;
    pcre2_match_context* context = threadScratch().context;
    const std::unique_ptr<pcre2_match_data, MatchDataFree> matchData(
        pcre2_match_data_create_from_pattern(engine_->code, nullptr));
    if (context == nullptr || matchData == nullptr) {
        out.stoppedEarly = true;
        return out;
    }
    StepMeter meter;
    meter.budget = limits.totalSteps ? *limits.totalSteps
                                     : limits.baseSteps + uint64_t{limits.stepsPerUnit} * subject.size();
    meter.deadline = limits.deadline;
    meter.stop = &limits.stop;
    const uint32_t firstAllowance = std::min(limits.firstStepsPerStart, limits.stepsPerStart);
    const size_t firstWindow = std::max<size_t>(limits.firstWindow, 1);
    pcre2_set_callout(context, chargeStart, &meter);

    const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const size_t n = subject.size();
    const size_t pairs = groupCount_ + 1;
    const bool prune = limits.skipImpossibleStarts && !runs_.empty();

    Region region;
    auto plan = [&](size_t from) { region = planRegion(subject, from); };

    size_t pos = 0;
    // The start that needed more than the first allowance or window, tried
    // alone until it is settled; kUnset while every start takes the first.
    size_t focus = kUnset;
    size_t window = firstWindow;
    const auto unfocus = [&] {
        focus = kUnset;
        window = firstWindow;
        meter.perStart = firstAllowance;
    };
    uint32_t rounds = 0;
    meter.perStart = firstAllowance;
    while (pos <= n) {
        if (limits.stop.stop_requested()) {
            meter.stopped = true;
            break;
        }
        if ((++rounds & 63) == 0 && meter.outOfTime()) {
            out.stoppedEarly = true;
            break;
        }
        size_t length = n;
        PCRE2_SIZE offsetLimit = PCRE2_UNSET;
        if (prune) {
            if (!region.valid || pos > region.end) plan(pos);
            if (region.hopeless || pos > region.startBound) {
                if (!lineLocal_ || region.end >= n) break;
                pos = region.end + 1;
                region.valid = false;
                unfocus();
                continue;
            }
            length = region.cut;
            offsetLimit = region.startBound;
        }
        const size_t cut = length - pos <= window ? length : pos + window;
        const bool partial = cut < length;
        meter.cut = cut;
        meter.only = focus;
        meter.pastOnlyStart = false;
        // The context serves every pattern of this thread: a limit is set
        // (or cleared) for each call.
        pcre2_set_offset_limit(context, engine_->usesOffsetLimit ? offsetLimit : PCRE2_UNSET);
        pcre2_set_match_limit(context, meter.perStart);
        int rc = pcre2_match(engine_->code, units, cut, pos, partial ? PCRE2_PARTIAL_HARD : 0, matchData.get(),
                             context);
        if (meter.pastOnlyStart && !meter.refused && !meter.stopped) rc = PCRE2_ERROR_NOMATCH;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(matchData.get());
        if (rc == PCRE2_ERROR_PARTIAL) {
            // A start reached the cut: that start again, seeing more.
            const size_t start = std::max<size_t>(pos, ov[0]);
            window = start == focus ? window * 4 : firstWindow * 4;
            if (start != focus) meter.perStart = firstAllowance;
            focus = start;
            pos = start;
            continue;
        }
        if (rc == PCRE2_ERROR_MATCHLIMIT && meter.perStart < limits.stepsPerStart) {
            // One start needs more steps: that start again, with sixteen
            // times the allowance.
            if (focus != meter.lastStart) window = firstWindow;
            focus = meter.lastStart;
            pos = focus;
            meter.perStart = static_cast<uint32_t>(
                std::min<uint64_t>(uint64_t{meter.perStart} * 16, limits.stepsPerStart));
            continue;
        }
        if (rc == PCRE2_ERROR_NOMATCH) {
            if (focus != kUnset) {
                // The start that needed more has no match: on from the next.
                pos = focus + 1;
                unfocus();
                continue;
            }
            if (partial) {
                // No start before the cut matches; the rest is still to search.
                pos = cut;
                continue;
            }
            if (!prune || !lineLocal_ || region.end >= n) break;
            pos = region.end + 1;
            region.valid = false;
            continue;
        }
        if (rc < 0) {
            // The step budget, a start's step limit, the engine's memory,
            // the deadline or the stop: what was found stays.
            out.stoppedEarly = true;
            break;
        }
        unfocus();
        if (out.matchCount >= limits.maxMatches) {
            out.stoppedEarly = true;
            break;
        }
        for (size_t i = 0; i < 2 * pairs; ++i) out.offsets.push_back(ov[i] == PCRE2_UNSET ? kUnset : ov[i]);
        ++out.matchCount;
        if (!global) break;
        const size_t start = ov[0];
        const size_t end = ov[1];
        if (end > start) {
            pos = end;
            continue;
        }
        // An empty match: go on one unit further, as the dialect does
        // (PCRE2's own loop would first retry here for a non-empty match).
        if (end >= n) break;
        pos = end + 1;
    }
    if (meter.refused || meter.stopped) out.stoppedEarly = true;
    out.stopped = meter.stopped;
    out.charged = meter.charged;
    pcre2_set_callout(context, nullptr, nullptr);
    return out;
}

}  // namespace quillmoss::regex
