// Key press to report box: Kelvorn's platform (PressForm, Kelvorn's form without the count)
// against a minimal Qt window that opens a minimal dialog on Enter, alternately in one run. Each
// round starts both programs afresh, waits for the window to be mapped and then idle, and types
// Enter with real key events (XTEST) several times, timing each press to the box's mapping and
// closing the box with Esc. Prints the medians of the first presses and of the later ones, and
// their ratios; target: at most 1.0 each. Its arguments: the rounds, and the presses in each.
// Uses $DISPLAY, or starts a private Xvfb when it is unset.
#include "PrivateRuntimeDir.h"
#include "Processes.h"
#include "Verdict.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A user presses a key well after the window has come up; the time is the program's to use.
constexpr useconds_t IdleAfterMapping = 500'000;

double Now()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Display
{
public:
    Display()
    {
        FConnection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(FConnection)) {
            std::fprintf(stderr, "cannot open display %s\n", std::getenv("DISPLAY"));
            std::exit(2);
        }
        const xcb_query_extension_reply_t *xtest = xcb_get_extension_data(FConnection, &xcb_test_id);
        if (xtest == nullptr || !xtest->present) {
            std::fprintf(stderr, "the display has no XTEST extension\n");
            std::exit(2);
        }
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(FConnection, FRoot, XCB_CW_EVENT_MASK, &mask);
        FReturn = KeyCode(0xff0d);
        FEscape = KeyCode(0xff1b);
        // A window manager hands out the focus itself; without one, it is set here.
        FHasWindowManager = HasWindowManager();
        xcb_flush(FConnection);
    }
    ~Display() { xcb_disconnect(FConnection); }

    // The first window made since the call that is then mapped: under a window manager its
    // frame, else the program's window itself.
    xcb_window_t WaitForNewMapped(const char *what)
    {
        std::vector<xcb_window_t> created;
        for (;;) {
            xcb_generic_event_t *event = Next(what);
            const uint8_t type = event->response_type & 0x7f;
            xcb_window_t mapped = XCB_NONE;
            if (type == XCB_CREATE_NOTIFY)
                created.push_back(reinterpret_cast<xcb_create_notify_event_t *>(event)->window);
            else if (type == XCB_MAP_NOTIFY) {
                const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t *>(event)->window;
                if (std::find(created.begin(), created.end(), window) != created.end())
                    mapped = window;
            }
            std::free(event);
            if (mapped != XCB_NONE)
                return mapped;
        }
    }

    void WaitForGone(xcb_window_t window, const char *what)
    {
        for (;;) {
            xcb_generic_event_t *event = Next(what);
            const uint8_t type = event->response_type & 0x7f;
            const bool gone =
                (type == XCB_UNMAP_NOTIFY && reinterpret_cast<xcb_unmap_notify_event_t *>(event)->window == window)
                || (type == XCB_DESTROY_NOTIFY
                    && reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window == window);
            std::free(event);
            if (gone)
                return;
        }
    }

    void Focus(xcb_window_t window)
    {
        if (FHasWindowManager)
            return;
        xcb_set_input_focus(FConnection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(FConnection);
    }

    void Type(xcb_keycode_t key)
    {
        xcb_test_fake_input(FConnection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(FConnection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(FConnection);
    }

    xcb_keycode_t Return() const { return FReturn; }
    xcb_keycode_t Escape() const { return FEscape; }

    // Drops what came before: a run's events are its own.
    void Drain()
    {
        Sync();
        while (xcb_generic_event_t *event = xcb_poll_for_event(FConnection))
            std::free(event);
    }

private:
    xcb_connection_t *FConnection;
    xcb_window_t FRoot;
    xcb_keycode_t FReturn, FEscape;
    bool FHasWindowManager;

    void Sync() { std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }

    xcb_generic_event_t *Next(const char *what)
    {
        for (;;) {
            if (xcb_generic_event_t *event = xcb_poll_for_event(FConnection))
                return event;
            pollfd fd{xcb_get_file_descriptor(FConnection), POLLIN, 0};
            if (xcb_connection_has_error(FConnection) || poll(&fd, 1, 10'000) == 0) {
                std::fprintf(stderr, "no %s within 10 s\n", what);
                std::exit(2);
            }
        }
    }

    xcb_keycode_t KeyCode(xcb_keysym_t keysym)
    {
        const xcb_setup_t *setup = xcb_get_setup(FConnection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
            FConnection, xcb_get_keyboard_mapping(FConnection, setup->min_keycode, uint8_t(count)), nullptr);
        xcb_keycode_t found = 0;
        if (reply != nullptr) {
            const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply);
            for (int i = 0; i < count * reply->keysyms_per_keycode && found == 0; ++i)
                if (keysyms[i] == keysym)
                    found = xcb_keycode_t(setup->min_keycode + i / reply->keysyms_per_keycode);
        }
        std::free(reply);
        if (found == 0) {
            std::fprintf(stderr, "no key types keysym 0x%x\n", keysym);
            std::exit(2);
        }
        return found;
    }

    bool HasWindowManager()
    {
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            FConnection, xcb_intern_atom(FConnection, 0, 24, "_NET_SUPPORTING_WM_CHECK"), nullptr);
        if (atom == nullptr)
            return false;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            FConnection, xcb_get_property(FConnection, 0, FRoot, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        const bool found = reply != nullptr && xcb_get_property_value_length(reply) == 4;
        std::free(reply);
        std::free(atom);
        return found;
    }
};

struct Presses
{
    double First;
    std::vector<double> Later;
};

Presses Measure(Display &display, const std::string &program, int presses)
{
    display.Drain();
    const pid_t pid = Spawn({program});
    const xcb_window_t window = display.WaitForNewMapped("window mapped");
    usleep(IdleAfterMapping);
    Presses result{};
    for (int i = 0; i < presses; ++i) {
        display.Focus(window);
        usleep(30'000); // the program takes the focus in before the key comes
        display.Drain();
        const double pressed = Now();
        display.Type(display.Return());
        const xcb_window_t box = display.WaitForNewMapped("box mapped after Enter");
        const double span = Now() - pressed;
        if (i == 0)
            result.First = span;
        else
            result.Later.push_back(span);
        usleep(30'000);
        display.Focus(box);
        usleep(30'000);
        display.Type(display.Escape());
        display.WaitForGone(box, "box closed after Esc");
        usleep(100'000);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return result;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PRESS_FORM MINIMAL_DIALOG [ROUNDS [PRESSES]]\n", argv[0]);
        return 2;
    }
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;
    const int presses = argc > 4 ? std::max(2, std::atoi(argv[4])) : 9;
    pid_t server = 0;
    if (std::getenv("DISPLAY") == nullptr)
        setenv("DISPLAY", StartXvfb(server).c_str(), 1);
    unsetenv("QT_QPA_PLATFORM");
    const PrivateRuntimeDir runtimeDir;
    Verdict verdict;
    {
        Display display;
        std::vector<double> first[2], later[2];
        for (int i = 0; i < rounds; ++i)
            for (int p = 0; p < 2; ++p) {
                const Presses seen = Measure(display, argv[1 + p], presses);
                first[p].push_back(seen.First);
                later[p].insert(later[p].end(), seen.Later.begin(), seen.Later.end());
            }
        for (int p = 0; p < 2; ++p)
            std::printf("%-15s first press %6.1f ms, later presses %6.1f ms (medians of %d and %d)\n",
                        p == 0 ? "Kelvorn" : "minimal dialog", Median(first[p]), Median(later[p]), rounds,
                        rounds * (presses - 1));
        std::printf("ratio Kelvorn/minimal: first press %.2f, later presses %.2f (target: at most 1.0 each)\n",
                    Median(first[0]) / Median(first[1]), Median(later[0]) / Median(later[1]));
        verdict.AtMost("first press", Median(first[0]) / Median(first[1]), 1.0);
        verdict.AtMost("later presses", Median(later[0]) / Median(later[1]), 1.0);
    }
    if (server != 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return verdict.Print();
}
