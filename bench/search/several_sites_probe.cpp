// One search over three local sites whose answers take 100, 200 and 300 ms,
// beside a search of the slowest site alone, measured the same way: asked
// together, the three take about the time of the slowest, not the sum.
// Prints one line in scripts/bench.sh's form:
//   several-sites <ms> slowest:<ms> <rows> <rows> <rows>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "http/fetch.h"
#include "list_layout.h"
#include "recording_controls.h"
#include "search/commands.h"
#include "session/controls.h"
#include "session/search_state.h"
#include "sites/profile_catalogue.h"

namespace {

using namespace quillmoss;
using namespace quillmoss::searchtest;

constexpr int kRuns = 5;

// Ten results whose hashes are the site's own, so nothing merges.
std::string sitePage(char site) {
    std::vector<ListResult> results;
    for (int i = 0; i < 10; ++i) {
        results.push_back({std::string(1, site) + std::to_string(i),
                           "magnet:?xt=urn:btih:" + std::string(39, site) + std::to_string(i), "d"});
    }
    return ok(listPageOf(results, "1/1"));
}

// The median time of a search of `profiles`, in milliseconds.
double medianSearch(const std::vector<std::shared_ptr<const SiteProfile>>& profiles) {
    chooseProfiles(profiles);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = std::chrono::steady_clock::now();
        searchFirstPage();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    initHttp();
    createSearchState();
    RecordingControls controls;
    installControls(&controls);
    controls.setKeyword(Text("k"));
    std::vector<std::unique_ptr<testsupport::TestServer>> servers;
    std::vector<std::shared_ptr<const SiteProfile>> profiles;
    const char sites[] = {'A', 'B', 'C'};
    for (int i = 0; i < 3; ++i) {
        testsupport::Reply reply{sitePage(sites[i])};
        reply.delay = std::chrono::milliseconds(100 * (i + 1));
        servers.push_back(std::make_unique<testsupport::TestServer>(reply));
        profiles.push_back(listProfile(servers.back()->url(""), std::string("site-") + sites[i]));
    }
    const double together = medianSearch(profiles);
    const size_t rows = controls.rows().size();
    const double slowest = medianSearch({profiles.back()});
    std::printf("several-sites %.3f slowest:%.3f %zu %zu %zu\n", together, slowest, rows, rows, rows);
    installControls(nullptr);
    releaseSearchState();
    return rows == 30 ? 0 : 1;
}
