#include "X11.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using Reply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

xcb_connection_t *QtConnection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

// Interns several atoms in one round trip.
template <size_t N>
std::array<xcb_atom_t, N> Atoms(xcb_connection_t *c, const char *const (&names)[N])
{
    std::array<xcb_intern_atom_cookie_t, N> cookies;
    for (size_t i = 0; i < N; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms;
    for (size_t i = 0; i < N; ++i) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(c, cookies[i], nullptr), std::free);
        atoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    return atoms;
}

Reply Property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type, uint32_t length)
{
    return Reply(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, length), nullptr),
                 std::free);
}

xcb_window_t Root(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A window manager that runs now (its check window names itself) and answers frame-extent requests.
bool WindowManagerAnswersFrameExtents(xcb_connection_t *c, xcb_atom_t check, xcb_atom_t supportedList,
                                      xcb_atom_t request)
{
    Reply rootCheck = Property(c, Root(c), check, XCB_ATOM_WINDOW, 1);
    if (!rootCheck || xcb_get_property_value_length(rootCheck.get()) != 4)
        return false;
    const xcb_window_t wm = *static_cast<xcb_window_t *>(xcb_get_property_value(rootCheck.get()));
    Reply wmCheck = Property(c, wm, check, XCB_ATOM_WINDOW, 1);
    if (!wmCheck || xcb_get_property_value_length(wmCheck.get()) != 4
        || *static_cast<xcb_window_t *>(xcb_get_property_value(wmCheck.get())) != wm)
        return false;
    Reply supported = Property(c, Root(c), supportedList, XCB_ATOM_ATOM, 1024);
    if (!supported)
        return false;
    const auto *atoms = static_cast<xcb_atom_t *>(xcb_get_property_value(supported.get()));
    const int count = xcb_get_property_value_length(supported.get()) / 4;
    return std::find(atoms, atoms + count, request) != atoms + count;
}

// A name in its two forms: the extended window manager's in UTF-8, and ICCCM's in Latin-1.
void SetNameProperties(QWidget *window, const char *utf8Property, xcb_atom_t latin1Property, const QString &name)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const QByteArray utf8 = name.toUtf8();
    const QByteArray latin1 = name.toLatin1();
    const auto [property, utf8String] = Atoms(c, {utf8Property, "UTF8_STRING"});
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, utf8String, 8,
                        static_cast<uint32_t>(utf8.size()), utf8.constData());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, latin1Property, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(latin1.size()), latin1.constData());
    xcb_flush(c);
}

} // namespace

DisplayProbe::DisplayProbe(const char *displayName)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && platform != "xcb")
        return;
    const QByteArray name = displayName != nullptr ? QByteArray(displayName) : qgetenv("DISPLAY");
    if (name.isEmpty() && platform.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    if (name.isEmpty()) {
        FProblem = QStringLiteral("cannot open a display: DISPLAY is not set");
        return;
    }
    FConnection = xcb_connect(name.constData(), nullptr);
    if (xcb_connection_has_error(FConnection) != 0)
        FProblem = QStringLiteral("cannot open display \"%1\"").arg(QString::fromLocal8Bit(name));
}

DisplayProbe::~DisplayProbe()
{
    if (FConnection != nullptr)
        xcb_disconnect(FConnection);
}

FrameExtentsRequest::FrameExtentsRequest(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto [request, extents, check, supported] = Atoms(
        c, {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS", "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED"});
    if (!WindowManagerAnswersFrameExtents(c, check, supported, request))
        return;
    FConnection = c;
    FWindow = static_cast<xcb_window_t>(window->winId());
    FExtentsAtom = extents;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = FWindow;
    event.type = request;
    xcb_send_event(c, 0, Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
}

QMargins FrameExtentsRequest::Extents() const
{
    if (FConnection == nullptr)
        return {};
    // The answer takes a millisecond or two; a window manager that never answers costs 100 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    do {
        Reply reply = Property(FConnection, FWindow, FExtentsAtom, XCB_ATOM_CARDINAL, 4);
        if (reply && xcb_get_property_value_length(reply.get()) == 16) {
            const auto *v = static_cast<uint32_t *>(xcb_get_property_value(reply.get()));
            return QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3])); // left, right, top, bottom
        }
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

void SetInitiallyIconic(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // WM_HINTS: flags, input, initial_state, icon pixmap, icon window, icon x, icon y, icon mask, window group.
    constexpr uint32_t StateHint = 1u << 1, IconicState = 3;
    uint32_t hints[9] = {};
    if (Reply reply = Property(c, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9);
        reply && xcb_get_property_value_length(reply.get()) == sizeof hints)
        std::memcpy(hints, xcb_get_property_value(reply.get()), sizeof hints);
    hints[0] |= StateHint;
    hints[2] = IconicState;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
}

void FlushRequests()
{
    if (xcb_connection_t *c = QtConnection())
        xcb_flush(c);
}

void SetIconName(QWidget *window, const QString &name)
{
    SetNameProperties(window, "_NET_WM_ICON_NAME", XCB_ATOM_WM_ICON_NAME, name);
}

void SetWindowName(QWidget *window, const QString &name)
{
    SetNameProperties(window, "_NET_WM_NAME", XCB_ATOM_WM_NAME, name);
}

void DropWindowIcon(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto [netIcon] = Atoms(c, {"_NET_WM_ICON"});
    xcb_delete_property(c, id, netIcon);
    // WM_HINTS: flags, input, initial_state, icon pixmap, icon window, icon x, icon y, icon mask, window group.
    constexpr uint32_t IconHints = 1u << 2 | 1u << 3 | 1u << 5; // pixmap, window, mask
    if (Reply reply = Property(c, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9);
        reply && xcb_get_property_value_length(reply.get()) == 9 * 4) {
        uint32_t hints[9];
        std::memcpy(hints, xcb_get_property_value(reply.get()), sizeof hints);
        if (hints[0] & IconHints) {
            hints[0] &= ~IconHints;
            hints[3] = hints[4] = hints[7] = 0;
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
        }
    }
}

void SkipTaskbar(QWidget *window)
{
    xcb_connection_t *c = QtConnection();
    if (c == nullptr)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const auto [state, skipTaskbar, skipPager] = Atoms(c, {"_NET_WM_STATE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    // The toolkit adds its own states to these when it maps the window.
    const xcb_atom_t states[] = {skipTaskbar, skipPager};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 2, states);
}
