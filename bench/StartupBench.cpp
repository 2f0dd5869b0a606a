// Start-up of Kelvorn against a minimal Qt Widgets window: time from exec to the window being
// mapped, and peak memory once the window has been drawn, alternately in one run. Prints the
// median of the rounds' ratios; target: at most 1.2 each.
// Also times the window's first drawn content, which a user waits for as well: a window may be
// mapped before it can be drawn; under a window manager its ratio is judged too (at most 1.05).
// Uses $DISPLAY, or starts a private Xvfb when it is unset.
#include "PrivateRuntimeDir.h"
#include "Processes.h"
#include "Verdict.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Sample
{
    double Mapped;
    double Drawn;
    long PeakKiB;
};

xcb_generic_event_t *WaitForEvent(xcb_connection_t *c)
{
    for (;;) {
        if (xcb_generic_event_t *event = xcb_poll_for_event(c))
            return event;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        if (xcb_connection_has_error(c) || poll(&fd, 1, 10'000) == 0) {
            std::fprintf(stderr, "no window was mapped and drawn within 10 s\n");
            std::exit(2);
        }
    }
}

// Whether the program named its process on the window, as the toolkit does on its own windows; a
// window manager's frames carry no such name.
bool Owns(xcb_connection_t *c, xcb_atom_t pidAtom, pid_t pid, xcb_window_t window)
{
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    const bool owns = reply != nullptr && xcb_get_property_value_length(reply) == 4
                      && *static_cast<uint32_t *>(xcb_get_property_value(reply)) == uint32_t(pid);
    std::free(reply);
    return owns;
}

// Every new top-level window gets a damage report, so that the program's first drawing is seen
// however soon it follows the mapping; the server drops the report with its window. The mapped
// window is the window manager's frame when one runs; the drawing counted is the program's own.
Sample Measure(xcb_connection_t *c, uint8_t damageEvent, xcb_atom_t pidAtom, const std::string &program)
{
    const auto start = std::chrono::steady_clock::now();
    const auto since = [start] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    const pid_t pid = Spawn({program});
    double mapped = -1, drawn = -1;
    // A window manager's frame may be override-redirect (fluxbox's are): what counts as mapped is
    // any window made since the program started.
    std::vector<xcb_window_t> created;
    while (drawn < 0) {
        xcb_generic_event_t *event = WaitForEvent(c);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            const auto *create = reinterpret_cast<xcb_create_notify_event_t *>(event);
            created.push_back(create->window);
            if (!create->override_redirect) {
                xcb_damage_create(c, xcb_generate_id(c), create->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c);
            }
        } else if (type == XCB_MAP_NOTIFY && mapped < 0) {
            const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
            if (std::find(created.begin(), created.end(), window) != created.end())
                mapped = since();
        } else if (type == damageEvent && mapped >= 0) {
            const double at = since();
            if (Owns(c, pidAtom, pid, reinterpret_cast<xcb_damage_notify_event_t *>(event)->drawable))
                drawn = at;
        }
        std::free(event);
    }
    // Peak memory counts the program once it has drawn and settled, not just mapped.
    usleep(300'000);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {mapped, drawn, usage.ru_maxrss};
}

// Whether a window manager runs on the display: one names itself on the root.
bool UnderAWindowManager(xcb_connection_t *c, xcb_window_t root)
{
    xcb_intern_atom_reply_t *check =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
    if (check == nullptr)
        return false;
    xcb_get_property_reply_t *value =
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, check->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool named = value != nullptr && xcb_get_property_value_length(value) > 0;
    std::free(value);
    std::free(check);
    return named;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s KELVORN MINIMAL_WINDOW [ROUNDS]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    const PrivateRuntimeDir runtimeDir;
    pid_t server = 0;
    if (std::getenv("DISPLAY") == nullptr)
        setenv("DISPLAY", StartXvfb(server).c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "cannot open display %s\n", std::getenv("DISPLAY"));
        return 2;
    }
    const xcb_query_extension_reply_t *damage = xcb_get_extension_data(c, &xcb_damage_id);
    if (damage == nullptr || !damage->present) {
        std::fprintf(stderr, "the display has no DAMAGE extension\n");
        return 2;
    }
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const uint8_t damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
    xcb_intern_atom_reply_t *pidAtom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 11, "_NET_WM_PID"), nullptr);
    if (pidAtom == nullptr)
        return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    std::vector<Sample> samples[2];
    for (int i = 0; i < rounds; ++i)
        for (int p = 0; p < 2; ++p)
            samples[p].push_back(Measure(c, damageEvent, pidAtom->atom, argv[1 + p]));
    const auto median = [&](int p, auto field) {
        std::vector<double> v;
        for (const Sample &s : samples[p])
            v.push_back(double(s.*field));
        return Median(v);
    };
    // Each round's two runs are taken back to back, so their ratio cancels the machine's drift.
    const auto medianRatio = [&](auto field) {
        std::vector<double> v;
        for (int i = 0; i < rounds; ++i)
            v.push_back(double(samples[0][i].*field) / double(samples[1][i].*field));
        return Median(v);
    };
    for (int p = 0; p < 2; ++p)
        std::printf("%-16s mapped after %6.1f ms, drawn after %6.1f ms (medians of %d), peak memory %6.1f MiB\n",
                    p == 0 ? "Kelvorn" : "minimal window", median(p, &Sample::Mapped), median(p, &Sample::Drawn),
                    rounds, median(p, &Sample::PeakKiB) / 1024.0);
    // Bare, the minimal window is mapped before it has a font and drawn only once it has, so the
    // first drawn content has a target only under a window manager, where both wait for a frame.
    const bool managed = UnderAWindowManager(c, root);
    std::printf("median ratio Kelvorn/minimal: drawn %.2f (%s)\n", medianRatio(&Sample::Drawn),
                managed ? "target under a window manager: at most 1.05" : "no target without a window manager");
    std::printf("median ratio Kelvorn/minimal: time %.2f, peak memory %.2f (target: at most 1.2 each)\n",
                medianRatio(&Sample::Mapped), medianRatio(&Sample::PeakKiB));
    Verdict verdict;
    verdict.AtMost("time", medianRatio(&Sample::Mapped), 1.2);
    verdict.AtMost("peak memory", medianRatio(&Sample::PeakKiB), 1.2);
    if (managed)
        verdict.AtMost("drawn", medianRatio(&Sample::Drawn), 1.05);
    std::free(pidAtom);
    xcb_disconnect(c);
    if (server != 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return verdict.Print();
}
