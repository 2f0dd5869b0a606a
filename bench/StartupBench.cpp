// Start-up of Kelvorn against a minimal Qt Widgets window: time from exec to the window being
// mapped, and peak memory once the window has been drawn, alternately in one run. Prints the
// median of the rounds' ratios; target: at most 1.2 each.
// Uses $DISPLAY, or starts a private Xvfb when it is unset.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

struct Sample
{
    double Milliseconds;
    long PeakKiB;
};

pid_t Spawn(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        std::perror(argv[0]);
        std::exit(2);
    }
    return pid;
}

std::string StartXvfb(pid_t &server)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(2);
    server = Spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                    "-nolisten", "tcp"});
    close(fds[1]);
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0)
        std::exit(2);
    return std::string(":") + std::to_string(std::atoi(number));
}

Sample Measure(xcb_connection_t *c, const std::string &program)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn({program});
    double mapped = -1;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                         && !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
        std::free(event);
        if (map) {
            mapped = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    // Peak memory counts the program once it has drawn and settled, not just mapped.
    usleep(300'000);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {mapped, usage.ru_maxrss};
}

template <class T>
T Median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KELVORN MINIMAL_WINDOW [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    pid_t server = 0;
    if (std::getenv("DISPLAY") == nullptr)
        setenv("DISPLAY", StartXvfb(server).c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open display %s\n", std::getenv("DISPLAY"));
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    std::vector<double> times[2];
    std::vector<long> peaks[2];
    for (int i = 0; i < rounds; ++i)
        for (int p = 0; p < 2; ++p) {
            const Sample s = Measure(c, argv[1 + p]);
            times[p].push_back(s.Milliseconds);
            peaks[p].push_back(s.PeakKiB);
        }
    for (int p = 0; p < 2; ++p)
        std::printf("%-16s mapped after %6.1f ms (median of %d), peak memory %6.1f MiB\n", p == 0 ? "Kelvorn" : "minimal window",
                    Median(times[p]), rounds, Median(peaks[p]) / 1024.0);
    // Each round's two runs are taken back to back, so their ratio cancels the machine's drift.
    std::vector<double> timeRatios, peakRatios;
    for (int i = 0; i < rounds; ++i) {
        timeRatios.push_back(times[0][i] / times[1][i]);
        peakRatios.push_back(double(peaks[0][i]) / double(peaks[1][i]));
    }
    std::printf("median ratio Kelvorn/minimal: time %.2f, peak memory %.2f (target: at most 1.2 each)\n",
                Median(timeRatios), Median(peakRatios));
    xcb_disconnect(c);
    if (server != 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return 0;
}
