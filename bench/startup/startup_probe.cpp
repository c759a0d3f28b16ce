// Times two programs from process start to the first map of a top-level
// window on the X display in $DISPLAY and to the first drawing into it
// (reported by the DAMAGE extension), alternating them; reads the CPU time
// the process has used by then, and its peak resident memory once it has gone
// idle after the paint. Prints the medians side by side.
//   quillmoss_startup_probe RUNS OURS EMPTY-WINDOW
// The display must have no other clients mapping windows: any top-level map
// counts as the launched program's.
#include <xcb/damage.h>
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
#include <cstring>
#include <filesystem>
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
    double mapMs = 0;
    double paintMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
};

struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    uint8_t damageNotify = 0;  // the DamageNotify event code
};

std::optional<Display> watchRootWindow() {
    Display display;
    display.connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(display.connection)) return std::nullopt;
    display.root = xcb_setup_roots_iterator(xcb_get_setup(display.connection)).data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(display.connection, &xcb_damage_id);
    if (damage == nullptr || !damage->present) return std::nullopt;
    display.damageNotify = static_cast<uint8_t>(damage->first_event + XCB_DAMAGE_NOTIFY);
    // The extension refuses requests until the version has been agreed.
    std::free(xcb_damage_query_version_reply(
        display.connection,
        xcb_damage_query_version(display.connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    // Substructure notification on the root reports the creation and map of
    // every top-level window without taking the window manager's place.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(display.connection, display.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(display.connection);
    return display;
}

void drainEvents(const Display& display) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) std::free(event);
}

bool childHasExited(pid_t child) {
    int status = 0;
    return waitpid(child, &status, WNOHANG) == child;
}

struct FirstPaint {
    Clock::time_point mapped;
    Clock::time_point painted;
};

// Reacts to one event; true once the mapped window has been drawn into. A
// window is watched for damage from its creation on, so that no drawing can
// come before the watch.
bool followEvent(const Display& display, const xcb_generic_event_t* event, xcb_window_t& mapped,
                 FirstPaint& times) {
    const uint8_t type = event->response_type & 0x7F;
    if (type == XCB_CREATE_NOTIFY) {
        const auto* create = reinterpret_cast<const xcb_create_notify_event_t*>(event);
        if (create->parent != display.root) return false;
        xcb_damage_create(display.connection, xcb_generate_id(display.connection), create->window,
                          XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        xcb_flush(display.connection);
    } else if (type == XCB_MAP_NOTIFY) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        if (mapped != 0 || map->event != display.root || map->override_redirect) return false;
        mapped = map->window;
        times.mapped = Clock::now();
    } else if (type == display.damageNotify) {
        const auto* damage = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        if (mapped == 0 || damage->drawable != mapped) return false;
        times.painted = Clock::now();
        return true;
    }
    return false;
}

// Blocks until a top-level window has mapped and been drawn into; nullopt
// when the child exits first or that takes more than half a minute.
std::optional<FirstPaint> waitForFirstPaint(const Display& display, pid_t child) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    xcb_window_t mapped = 0;
    FirstPaint times;
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(display.connection)) {
            const bool painted = followEvent(display, event, mapped, times);
            std::free(event);
            if (painted) return times;
        }
        if (xcb_connection_has_error(display.connection)) return std::nullopt;
        pollfd descriptor{xcb_get_file_descriptor(display.connection), POLLIN, 0};
        if (poll(&descriptor, 1, 100) == 0 && childHasExited(child)) return std::nullopt;
    }
    return std::nullopt;
}

// Nanoseconds the threads of a process have run (those still alive).
unsigned long long cpuTimeNs(pid_t pid) {
    unsigned long long total = 0;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stats(task.path() / "schedstat");
        unsigned long long runNs = 0;
        if (stats >> runNs) total += runNs;
    }
    return total;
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
    if (const std::optional<FirstPaint> times = waitForFirstPaint(display, *child)) {
        const double cpuMs = static_cast<double>(cpuTimeNs(*child)) / 1e6;
        waitUntilIdle(*child);
        if (const std::optional<double> peak = peakResidentMiB(*child)) {
            const auto ms = [start](Clock::time_point t) {
                return std::chrono::duration<double, std::milli>(t - start).count();
            };
            sample = Sample{ms(times->mapped), ms(times->painted), cpuMs, *peak};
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
    std::vector<Sample> samples;
};

bool record(const Display& display, Series& series) {
    const std::optional<Sample> sample = launchOnce(display, series.program);
    if (!sample) {
        std::fprintf(stderr, "startup probe: %s did not map and paint a window\n", series.program.c_str());
        return false;
    }
    series.samples.push_back(*sample);
    return true;
}

void printRow(const char* work, double Sample::*figure, const Series& ours, const Series& empty) {
    const auto medianOf = [figure](const Series& series) {
        std::vector<double> values;
        for (const Sample& sample : series.samples) values.push_back(sample.*figure);
        return median(std::move(values));
    };
    const double a = medianOf(ours);
    const double b = medianOf(empty);
    std::printf("%-32s %8.1f %16.1f %6.2f\n", work, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: %s RUNS OURS YARDSTICK\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const std::optional<Display> display = watchRootWindow();
    if (!display) {
        std::fprintf(stderr, "startup probe: cannot open the X display\n");
        return 1;
    }
    Series ours{argv[2], {}};
    Series empty{argv[3], {}};
    // One unmeasured launch each fills the page cache and the font caches.
    Series warmOurs{ours.program, {}};
    Series warmEmpty{empty.program, {}};
    if (!record(*display, warmOurs) || !record(*display, warmEmpty)) return 1;
    for (int round = 0; round < runs; ++round) {
        // ABBA order, so a drift in the machine's load falls on both alike.
        Series& first = round % 2 == 0 ? ours : empty;
        Series& second = round % 2 == 0 ? empty : ours;
        if (!record(*display, first) || !record(*display, second)) return 1;
    }
    // The yardstick's column is named after its program, "quillmoss_" left out.
    std::string yardstick = std::filesystem::path(empty.program).filename().string();
    if (yardstick.rfind("quillmoss_", 0) == 0) yardstick.erase(0, std::strlen("quillmoss_"));
    std::printf("%-32s %8s %16s %6s\n", "work", "ours", yardstick.c_str(), "ratio");
    printRow("start-up to window map (ms)", &Sample::mapMs, ours, empty);
    printRow("start-up to first paint (ms)", &Sample::paintMs, ours, empty);
    printRow("CPU time to first paint (ms)", &Sample::cpuMs, ours, empty);
    printRow("peak RSS once shown (MiB)", &Sample::peakMiB, ours, empty);
    xcb_disconnect(display->connection);
    return 0;
}
