// The correction of a window placed by its outer frame, as the X11 window manager's answers come.
#include "FrameCorrection.h"

#include "WindowSystemLog.h"

#include <utility>

namespace x11 {

namespace {

// Moves asked for at most: a manager that keeps putting the window elsewhere has its way.
constexpr int MostMoves = 4;

} // namespace

FrameCorrection::FrameCorrection(FrameRule rule, const QMargins &guess, unsigned window)
    : FRule(std::move(rule)), FWindow(window)
{
    const QRect outer = FRule(guess);
    FFirstPlace = QRect(outer.topLeft(), outer.size().shrunkBy(guess));
    FAskedCorner = FFirstPlace.topLeft();
}

void FrameCorrection::Exposed()
{
    if (FStage == Stage::Placed)
        FStage = Stage::Shown;
}

// A window manager can say a window has no frame until it first draws one: Enlightenment
// publishes empty extents for a window it maps without the focus (one started with -iconic,
// which it maps normal) and its real ones once the window is activated; settled on the empty
// ones, Form1 stayed too tall by its title bar (258x187). Only the extents reopen the placement,
// so that a size the user gives the window later stays.
void FrameCorrection::FramedAfterSettling()
{
    if (FStage == Stage::SettledUnframed)
        FStage = FReopenAs;
}

// Brings the window to the rule's place and size for the frame now known. The corner is asked
// for again only when the rule moves it (a box centred by a frame other than the one guessed);
// where the window manager put it is not read back, since windows are seen at passing places
// while they are framed (KWin has the frame at 0,0 when it publishes the extents). Once the
// window is on the screen at the rule's size for its frame, the frame is final.
std::optional<FrameCorrection::Request> FrameCorrection::Correct(const Look &look)
{
    if (!Open())
        return std::nullopt;
    if (look.Filling)
        return WhileFilling();
    const bool wrapped = !look.Extents && !look.ManagerSaysFrames;
    // A manager that says nothing of frames has put its frame around the window once it is shown.
    if (wrapped && !OnScreen())
        return std::nullopt;
    const std::optional<QMargins> frame = wrapped ? look.Wrapping() : look.Extents;
    if (!frame)
        return std::nullopt;
    const QRect outer = FRule(*frame);
    const QSize client = outer.size().shrunkBy(*frame);
    // Restored, the window is where the window manager put it back, which is read: not every
    // window manager puts the corner back where it was asked for (xfwm4). So is a window under a
    // manager that says nothing of frames: such a one can take a place asked for later as the
    // client's, not the frame's (twm), whatever the gravity.
    const bool readBack = (FStage == Stage::Restoring || wrapped) && look.Place;
    const QPoint corner = readBack ? *look.Place - QPoint(frame->left(), frame->top()) : FAskedCorner;
    const bool move = outer.topLeft() != corner && FMovesAsked < MostMoves;
    const QSize seen = look.Size.value_or(QSize());
    const bool resize = look.Size && client != seen;
    if (!move && !resize)
        return Settle(outer, client, wrapped, *frame, look);
    const QPoint askedCorner = CornerAsManagerKeepsIt(outer, corner, wrapped);
    const QRect asked(askedCorner, client);
    if (RefusedAlready(asked, seen, look.States))
        return std::nullopt;
    FLastAsked = asked;
    FSizeWhenAsked = seen;
    FStatesWhenAsked = look.States;
    Request request;
    if (move) {
        request.Corner = CornerAsManagerTakesIt(askedCorner, *frame, look);
        FAskedCorner = askedCorner;
        ++FMovesAsked;
    }
    if (resize) {
        request.Size = client;
        request.DropSizeIncrement = true;
    }
    WINDOW_SYSTEM_TRACE << "window" << FWindow << "corrected for the frame" << *frame
                        << (wrapped ? "read from its wrapping:" : "the manager says:")
                        << (move ? "moved to" : "kept at") << askedCorner << (resize ? "resized to" : "sized") << client
                        << "seen" << seen;
    return request;
}

// Maximised or full screen: the window manager's place and size, not the rule's. Shown so, the
// frame now known is the maximised one, and restoring gives the place and size the window had
// when it was mapped, sized for a frame not yet known then: the rule is applied once it is
// restored. Restored, the window is back at its old size, and a request turned down before is
// asked for again.
std::optional<FrameCorrection::Request> FrameCorrection::WhileFilling()
{
    if (FStage == Stage::Shown)
        FStage = Stage::Restoring;
    FLastAsked = QRect();
    WINDOW_SYSTEM_TRACE << "window" << FWindow << "maximised or full screen: corrected once restored";
    return std::nullopt;
}

// At the rule's place and size. Restoring, a window manager can drop the maximised states before
// it puts its frame and the old size back (openbox), and a size fitted to the maximised frame
// read in between can still be waiting in its queue once the restore itself has brought the
// window to the rule's size: landing then, it stayed (260x165 for 258x159). Requests are handled
// in order, so the rule's size asked for now is the last one handled. Another window manager
// leaves the window at its maximised size and frame when it restores it (icewm), so the
// correction cannot wait for them to change instead. The place goes with it: openbox handled
// such a move with the maximised frame, a pixel up and left. Not where a manager takes a place
// as the client's (twm).
std::optional<FrameCorrection::Request> FrameCorrection::Settle(const QRect &outer, const QSize &client, bool wrapped,
                                                                const QMargins &frame, const Look &look)
{
    std::optional<Request> last;
    if (OnScreen() && FLastAsked.isValid() && FLastAsked.size() != client) {
        last = Request{};
        last->Size = client;
        if (!wrapped)
            last->Corner = CornerAsManagerTakesIt(outer.topLeft(), frame, look);
    }
    if (OnScreen()) {
        FReopenAs = FStage;
        FStage = !wrapped && frame.isNull() ? Stage::SettledUnframed : Stage::Settled;
    }
    WINDOW_SYSTEM_TRACE << "window" << FWindow << (Open() ? "at" : "settled at") << outer << "with the frame" << frame
                        << (wrapped ? "read from its wrapping" : "the manager says");
    return last;
}

// A window manager that takes a place as the client's is off by the same amount each time: the
// last move shows by how much. One that says its frame puts the frame's corner where asked, and
// a corner read while it restores a window can still be the maximised one: taken as an offset,
// it sent the window a pixel off, then back, until the moves ran out.
QPoint FrameCorrection::CornerAsManagerKeepsIt(const QRect &outer, const QPoint &corner, bool wrapped) const
{
    return wrapped && FMovesAsked > 0 ? outer.topLeft() - (corner - FAskedCorner) : outer.topLeft();
}

// Enlightenment takes the corner in a request for a window it manages as the client's, whatever
// the gravity, though it puts the frame's corner at the place the window was mapped at: a move
// to (400, 300) put the client there and its frame 23 pixels higher. So the box, moved once its
// frame was said, landed a title bar's height high, and Form1, restored after -maximized, too.
// The request asks for the client's corner, inside the frame.
QPoint FrameCorrection::CornerAsManagerTakesIt(const QPoint &frameCorner, const QMargins &frame, const Look &look)
{
    return look.PlacesClients ? frameCorner + QPoint(frame.left(), frame.top()) : frameCorner;
}

// A request the window manager has already turned down, with the window and its states unchanged
// since, waits for the next change: a window manager can hold a window maximised without saying
// so (fvwm), and answers each request with the size it keeps; another drops requests made while
// the window is iconic (fluxbox).
bool FrameCorrection::RefusedAlready(const QRect &asked, const QSize &seen, const std::vector<uint32_t> &states) const
{
    return asked == FLastAsked && seen == FSizeWhenAsked && states == FStatesWhenAsked;
}

} // namespace x11
