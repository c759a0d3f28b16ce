// Hostile pages at MiB sizes against shipped and hostile profiles: for each,
// the time extractPage takes, whether the page was read in part, how many
// names it gave and the peak memory of the process that read it (each case
// runs in a child process of its own). Then how soon a stop ends a reading.
//
//   quillmoss_hostile_pages [MiB ...]       (default: 1 8)
//
// Prints one line per case: case MiB ms ms-per-MiB read-in-part names peak-MiB
// and the share of the page's work budget it used.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "http/fetch.h"
#include "sites/extraction.h"
#include "sites/profile_loader.h"
#include "text/codepage.h"

namespace quillmoss {
namespace {

// Parses the profile text. If it is refused, the reason goes to stderr and the process exits with
// status 2. Inside a forked case, main sees that status as a failure.
SiteProfile load(const std::string& toml) {
    ProfileLoad loaded = parseProfile(toml, "bench.toml");
    if (!loaded.profile) {
        std::fprintf(stderr, "profile refused: %s\n", loaded.error.text().c_str());
        std::exit(2);
    }
    return *loaded.profile;
}

// Reads <id>.toml from the shipped sites directory. If it fails to load, the process exits with
// status 2 without printing a reason.
SiteProfile shipped(const std::string& id) {
    ProfileLoad loaded = loadProfileFile(std::string(QUILLMOSS_SHIPPED_SITES_DIR) + "/" + id + ".toml");
    if (!loaded.profile) std::exit(2);
    return *loaded.profile;
}

// Splices row and name into quoted TOML strings exactly as given, so they must not hold a double
// quote; the cases use single quotes inside paths. The filters line is added only when filters is
// non-empty.
SiteProfile rowsProfile(const std::string& row, const std::string& name, const std::string& filters = "") {
    return load("schema = 1\nid = \"bench\"\nname = \"b\"\naddress = \"http://127.0.0.1:1\"\n"
                "cloud_play = \"http://127.0.0.1:1\"\n[query]\nfirst_page = \"/s?q={keyword}\"\n"
                "other_pages = \"/s?q={keyword}&p={page}\"\n[rows]\nrow = \"" + row + "\"\n[rows.name]\npath = \"" +
                name + "\"\n" + (filters.empty() ? "" : "filters = [" + filters + "]\n") +
                "[rows.link]\npath = \".//a\"\nattribute = \"href\"\n[rows.details]\npath = \"\"\n");
}

// Starts from the built-in profile and replaces only its name pattern. std::get throws if the
// built-in extraction is not the markers kind.
SiteProfile markersProfile(const std::string& namePattern) {
    SiteProfile profile = builtInProfile();
    std::get<MarkersExtraction>(profile.extraction).namePattern = Text(namePattern);
    return profile;
}

// Appends whole units until the size reaches at least bytes, so it can overshoot by up to
// unit.size()-1. For example, a 30-byte unit and 100 bytes give four units, 120 bytes, which the
// reserve of 130 covers. An empty unit would never grow the string.
std::string repeated(const std::string& unit, size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
}

// The repeated rows fill about bytes. The pager div comes after them, so the page runs a little
// over that size.
std::string table(size_t bytes, const std::string& pager) {
    const std::string row = "<table class='result'><tr><td class='name'><a href='/d'>some result name 1080p</a></td>"
                            "<td class='magnet'><a href='magnet:?xt=urn:btih:0123456789abcdef'>m</a></td>"
                            "<td class='details'>details of the result</td><td class='size'>1 GB</td></tr></table>\n";
    return "<html><body>" + repeated(row, bytes) + "<div class='pages'>" + pager + "</div></body></html>";
}

// Both members are factories, called inside each forked child, so every case builds its own
// profile and page there.
struct Case {
    const char* name;
    std::function<SiteProfile()> profile;
    std::function<std::string(size_t)> page;
};

std::vector<Case> cases() {
    // Each replace turns every n into sixteen. Chained sixteen times, a name of "nnnn" becomes 64
    // characters after the first filter and 1024 after the second.
    const std::string multiply = "{ kind = 'replace', from = 'n', to = 'nnnnnnnnnnnnnnnn' }";
    std::string chain = multiply;
    for (int i = 1; i < 16; ++i) chain += ", " + multiply;
    return {
        {"demo-table/honest", [] { return shipped("demo-table"); }, [](size_t b) { return table(b, "第 1 / 3 页"); }},
        {"demo-table/pager-digits", [] { return shipped("demo-table"); },
         [](size_t b) { return table(1024, std::string(b, '7') + "x/1"); }},
        {"rows/name-is-page", [] { return rowsProfile("//p", "/"); },
         [](size_t b) { return repeated("<p><a href='magnet:?x'>" + std::string(60, 'n') + "</a></p>", b); }},
        {"rows/string-length-root", [] { return rowsProfile("//*[string-length(/) > 0]", "a"); },
         [](size_t b) { return repeated("<p><a href='magnet:?x'>n</a></p>", b); }},
        {"rows/replace-chain", [chain] { return rowsProfile("//p", "a", chain); },
         [](size_t b) { return repeated("<p><a href='magnet:?x'>nnnn</a></p>", b); }},
        {"rows/deep-nesting", [] { return rowsProfile("//div", "."); },
         [](size_t b) { return repeated("<div>", b / 2) + "<a href='magnet:?x'>n</a>"; }},
        {"markers/a1000x1000", [] { return markersProfile("(?:a{1000}){1000}"); },
         [](size_t b) { return std::string(b, 'a'); }},
        {"markers/pager-digits", [] { return markersProfile("\\d+\\s*/\\s*\\d+"); },
         [](size_t b) { return std::string(b, '7') + "x/1"; }},
        {"markers/class-run", [] { return markersProfile("<b>\\D*\\d"); }, [](size_t b) { return repeated("<b>", b); }},
    };
}

// On Linux ru_maxrss is in kibibytes, so dividing by 1024 gives MiB. It is the process's
// high-water mark so far.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void runCase(const Case& c, size_t mib) {
    const SiteProfile profile = c.profile();
    // Shifting by 20 turns MiB into bytes, so 8 becomes 8388608. Building the page and converting
    // it to GBK happen before the clock starts.
    const Text page = gbkFromUtf8(c.page(mib << 20));
    const auto start = std::chrono::steady_clock::now();
    WorkBudget budget = WorkBudget::forPage(page.view().size());
    // The budget's starting units, kept so that the share used can be worked out after the
    // reading.
    const uint64_t units = budget.remaining();
    // Dispatches on the profile's extraction kind. Only the rows strategy takes a base address.
    const ParsedPage parsed =
        std::holds_alternative<MarkersExtraction>(profile.extraction)
            ? extractMarkers(std::get<MarkersExtraction>(profile.extraction), page, budget)
            : extractRows(std::get<RowsExtraction>(profile.extraction), page, Text("http://127.0.0.1:1/s?q=x"), budget);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double used = 100.0 * static_cast<double>(units - budget.remaining()) / static_cast<double>(units);
    std::printf("%-26s %4zu %9.1f %9.1f %-5s %6d %8.1f %6.1f\n", c.name, mib, ms, ms / static_cast<double>(mib),
                parsed.readInPart ? "yes" : "no", parsed.resultNames.size(), peakMiB(), used);
}

// The time from a stop to the end of a reading that would otherwise run on.
void stopLatency(const Case& c, size_t mib) {
    const SiteProfile profile = c.profile();
    // The same page as runCase builds. Here extractPage is given a stop token rather than a
    // budget.
    const Text page = gbkFromUtf8(c.page(mib << 20));
    std::stop_source stop;
    std::chrono::steady_clock::time_point stoppedAt;
    // Requests the stop 100 ms after the thread starts. stoppedAt is written on this thread and
    // read only after join, which orders the two.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stoppedAt = std::chrono::steady_clock::now();
        stop.request_stop();
    });
    const ParsedPage parsed = extractPage(profile, page, Text("http://127.0.0.1:1/s?q=x"), stop.get_token());
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    // If the reading ended before the stop, ended comes before stoppedAt and the figure is
    // negative. The "had finished" label marks that case.
    const double ms = std::chrono::duration<double, std::milli>(ended - stoppedAt).count();
    std::printf("stop %-21s %4zu %9.1f ms after the stop (%s)\n", c.name, mib, ms,
                parsed.stopped ? "stopped" : "had finished");
}

// The one step between the exchange and the reading that no stop reaches:
// the body decoded into the text model, timed for the largest page.
void decodeTime(size_t mib) {
    // The body is built before timing and moved into decodePage, so only the decoding is timed.
    std::string body = repeated("<p><a href='magnet:?x'>名称 name</a></p>\n", mib << 20);
    const auto start = std::chrono::steady_clock::now();
    const DecodedPage page = decodePage(std::move(body));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("decode %zu MiB of UTF-8: %.1f ms (%d bytes of GBK)\n", mib, ms, page.text.size());
}

}  // namespace
}  // namespace quillmoss

int main(int argc, char** argv) {
    using namespace quillmoss;
    std::vector<size_t> sizes;
    // Each argument is read with atoi; text that is not a number gives 0 MiB.
    for (int i = 1; i < argc; ++i) sizes.push_back(static_cast<size_t>(std::atoi(argv[i])));
    if (sizes.empty()) sizes = {1, 8};
    std::printf("%-26s %4s %9s %9s %-5s %6s %8s %6s\n", "case", "MiB", "ms", "ms/MiB", "part", "names", "peakMiB",
                "used%");
    // Flushes the header before any fork. Otherwise each child would inherit the unflushed buffer
    // and print it again.
    std::fflush(stdout);
    for (const size_t mib : sizes) {
        for (const Case& c : cases()) {
            // Each case runs in its own child, so its peak memory and any exit are its own.
            const pid_t child = fork();
            if (child == 0) {
                runCase(c, mib);
                std::fflush(stdout);
                // The child flushes its line, then uses _exit so that nothing else the parent set
                // up runs on the way out.
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            // One failed case ends the whole run with status 1, and later sizes and the stop
            // timings are skipped.
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                std::printf("%-26s %4zu FAILED (status %d)\n", c.name, mib, status);
                return 1;
            }
        }
    }
    // Decoding and the stop timings use only the last size given, 8 by default.
    decodeTime(sizes.back());
    std::fflush(stdout);
    for (const Case& c : cases()) {
        const pid_t child = fork();
        if (child == 0) {
            stopLatency(c, sizes.back());
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        // The stop children's exit status is not checked, so a failing stop case does not end the
        // run.
        waitpid(child, &status, 0);
    }
    return 0;
}
