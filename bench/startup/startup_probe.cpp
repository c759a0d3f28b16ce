// Times two programs from process start to the first map of a top-level
// window on the X display in $DISPLAY, alternating them, and reads the peak
// resident memory of each once its window has shown and the process has gone
// idle. Prints the medians side by side.
//   quillmoss_startup_probe RUNS OURS EMPTY-WINDOW
// The display must have no other clients mapping windows: any top-level map
// counts as the launched program's.
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    double startMs = 0;
    double peakMiB = 0;
};

struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

std::optional<Display> watchRootWindow() {
    Display display;
    display.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(display.connection)) return std::nullopt;
    display.root = xcb_setup_roots_iterator(xcb_get_setup(display.connection)).data->root;
    // Substructure notification on the root reports the map of every
    // top-level window without taking the window manager's place.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(display.connection, display.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(display.connection);
    return display;
}

void drainEvents(const Display& display) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) std::free(event);
}

bool isTopLevelMap(const Display& display, const xcb_generic_event_t* event) {
    if ((event->response_type & 0x7F) != XCB_MAP_NOTIFY) return false;
    const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
    return map->event == display.root && !map->override_redirect;
}

bool childHasExited(pid_t child) {
    int status = 0;
    return waitpid(child, &status, WNOHANG) == child;
}

// Blocks until a top-level window maps; false when the child exits first or
// nothing maps within half a minute.
bool waitForTopLevelMap(const Display& display, pid_t child) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) {
            const bool mapped = isTopLevelMap(display, event);
            std::free(event);
            if (mapped) return true;
        }
        if (xcb_connection_has_error(display.connection)) return false;
        pollfd descriptor{xcb_get_file_descriptor(display.connection), POLLIN, 0};
        if (poll(&descriptor, 1, 100) == 0 && childHasExited(child)) return false;
    }
    return false;
}

// Nanoseconds the main thread has run, from the scheduler's statistics.
std::optional<unsigned long long> mainThreadRunTime(pid_t pid) {
    std::ifstream stats("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    unsigned long long runNs = 0;
    if (!(stats >> runNs)) return std::nullopt;
    return runNs;
}

// The first paint follows the map; a process whose main thread has not run
// for a while has painted and waits in its event loop.
void waitUntilIdle(pid_t pid) {
    constexpr auto kQuiet = std::chrono::milliseconds(60);
    constexpr auto kStep = std::chrono::milliseconds(5);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    std::optional<unsigned long long> last = mainThreadRunTime(pid);
    auto quietSince = Clock::now();
    while (last && Clock::now() < deadline && Clock::now() - quietSince < kQuiet) {
        std::this_thread::sleep_for(kStep);
        const std::optional<unsigned long long> now = mainThreadRunTime(pid);
        if (now != last) quietSince = Clock::now();
        last = now;
    }
}

std::optional<double> peakResidentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) != 0) continue;
        std::istringstream fields(line.substr(6));
        double kib = 0;
        if (fields >> kib) return kib / 1024.0;
    }
    return std::nullopt;
}

std::optional<pid_t> spawnQuietly(const std::string& program) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string argument0 = program;
    char* argv[] = {argument0.data(), nullptr};
    pid_t child = 0;
    const int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return std::nullopt;
    return child;
}

std::optional<Sample> launchOnce(const Display& display, const std::string& program) {
    drainEvents(display);
    const auto start = Clock::now();
    const std::optional<pid_t> child = spawnQuietly(program);
    if (!child) return std::nullopt;
    std::optional<Sample> sample;
    if (waitForTopLevelMap(display, *child)) {
        const auto mapped = Clock::now();
        waitUntilIdle(*child);
        if (const std::optional<double> peak = peakResidentMiB(*child)) {
            sample = Sample{std::chrono::duration<double, std::milli>(mapped - start).count(), *peak};
        }
    }
    kill(*child, SIGKILL);
    waitpid(*child, nullptr, 0);
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Series {
    std::string program;
    std::vector<double> startMs;
    std::vector<double> peakMiB;
};

bool record(const Display& display, Series& series) {
    const std::optional<Sample> sample = launchOnce(display, series.program);
    if (!sample) {
        std::fprintf(stderr, "startup probe: %s did not map a window\n", series.program.c_str());
        return false;
    }
    series.startMs.push_back(sample->startMs);
    series.peakMiB.push_back(sample->peakMiB);
    return true;
}

void printRow(const char* work, const std::vector<double>& ours, const std::vector<double>& empty) {
    const double a = median(ours);
    const double b = median(empty);
    std::printf("%-32s %8.1f %13.1f %6.2f\n", work, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s RUNS OURS EMPTY-WINDOW\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::optional<Display> display = watchRootWindow();
    if (!display) {
        std::fprintf(stderr, "startup probe: cannot open the X display\n");
        return 1;
    }
    Series ours{argv[2], {}, {}};
    Series empty{argv[3], {}, {}};
    // One unmeasured launch each fills the page cache and the font caches.
    Series warmOurs{ours.program, {}, {}};
    Series warmEmpty{empty.program, {}, {}};
    if (!record(*display, warmOurs) || !record(*display, warmEmpty)) return 1;
    for (int round = 0; round < runs; ++round) {
        // ABBA order, so a drift in the machine's load falls on both alike.
        Series& first = round % 2 == 0 ? ours : empty;
        Series& second = round % 2 == 0 ? empty : ours;
        if (!record(*display, first) || !record(*display, second)) return 1;
    }
    std::printf("%-32s %8s %13s %6s\n", "work", "ours", "empty-window", "ratio");
    printRow("start-up to window map (ms)", ours.startMs, empty.startMs);
    printRow("peak RSS once shown (MiB)", ours.peakMiB, empty.peakMiB);
    xcb_disconnect(display->connection);
    return 0;
}
