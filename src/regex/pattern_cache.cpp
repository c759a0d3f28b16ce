// Compiled patterns kept for reuse: a profile's two patterns run on every
// page, and translating, compiling and JIT-compiling them again each time
// cost more than searching a typical page.
#include <map>
#include <mutex>
#include <tuple>

#include "compiled_pattern.h"

namespace quillmoss::regex {
namespace {

using Key = std::tuple<std::u16string, bool, bool>;

// Enough for every pattern the tool runs; a caller that runs many others
// (a fuzzer, a test) empties it now and then rather than letting it grow.
constexpr size_t kMaxPatterns = 64;

struct Cache {
    std::mutex mutex;
    std::map<Key, std::shared_ptr<const CompiledPattern>, std::less<>> patterns;
};

// Process-wide because it caches pure results: a pattern and its options
// always compile to the same program, whichever thread asks.
Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

std::shared_ptr<const CompiledPattern> CompiledPattern::cached(std::u16string_view pattern,
                                                               const MatchOptions& options) {
    Key key{std::u16string(pattern), options.ignoreCase, options.multiline};
    Cache& c = cache();
    {
        std::lock_guard lock(c.mutex);
        if (auto found = c.patterns.find(key); found != c.patterns.end()) return found->second;
    }
    // Compiled outside the lock: two threads may both compile a new
    // pattern, and the first to store it wins.
    std::shared_ptr<const CompiledPattern> compiled;
    if (const std::optional<Translation> translation = translatePattern(pattern, options.ignoreCase))
        compiled = compile(*translation, options);
    std::lock_guard lock(c.mutex);
    if (c.patterns.size() >= kMaxPatterns) c.patterns.clear();
    return c.patterns.emplace(std::move(key), std::move(compiled)).first->second;
}

}  // namespace quillmoss::regex
