// The correction of a window placed by its outer frame, as the X11 window manager's answers come:
// a machine of named stages, fed with what the window and its manager look like after each event
// and answering with the request that brings the window to the rule's place and size. It knows
// no X connection, so that each manager's ways can be played to it.
#pragma once

#include "WindowSystem.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace x11 {

class FrameCorrection
{
public:
    enum class Stage {
        Placed,          // asked for before the first showing, with the frame known then or guessed
        Shown,           // on the screen: corrected as the frame becomes known
        Restoring,       // shown maximised or full screen first: corrected once restored
        Settled,         // at the rule's place and size for its frame: later changes are not ours
        SettledUnframed, // settled while the manager said there was no frame: reopened by one
    };

    // What one look at the window and its manager saw.
    struct Look
    {
        std::vector<uint32_t> States;       // the window's states, as the manager lists them
        bool Filling = false;               // maximised or full screen, in a state the manager supports
        std::optional<QMargins> Extents;    // the frame the manager says it put around the window
        bool ManagerSaysFrames = false;     // the manager supports saying it at all
        std::function<QMargins()> Wrapping; // the frame read from the windows it wrapped around the window
        std::optional<QSize> Size;          // the window's size
        std::optional<QPoint> Place;        // the window's corner on the screen, inside its frame
        bool PlacesClients = false;         // the manager takes a corner asked for as the client's
    };

    // A configure request: the outer frame's corner (north-west gravity), the window's size.
    struct Request
    {
        std::optional<QPoint> Corner;
        std::optional<QSize> Size;
        // The toolkit's size increment would keep the size asked for a pixel off.
        bool DropSizeIncrement = false;
    };

    // Starts the placement by rule for the frame known before the window is shown, or guessed.
    // window names the window in the trace.
    FrameCorrection(FrameRule rule, const QMargins &guess, unsigned window = 0);

    // Where the window goes before it is shown: the outer frame's corner, the window's size.
    QRect FirstPlace() const { return FFirstPlace; }
    Stage CurrentStage() const { return FStage; }
    bool Open() const { return FStage != Stage::Settled && FStage != Stage::SettledUnframed; }
    bool OnScreen() const { return FStage != Stage::Placed; }

    // The window is on the screen: the manager has put its frame in place.
    void Exposed();
    // The manager says a frame, at last, for a window settled without one.
    void FramedAfterSettling();
    // The request that brings the window to the rule's place and size, from what was seen.
    std::optional<Request> Correct(const Look &look);

private:
    FrameRule FRule;
    unsigned FWindow;
    Stage FStage = Stage::Placed;
    Stage FReopenAs = Stage::Shown;
    QRect FFirstPlace;
    QPoint FAskedCorner; // the corner last asked for
    QRect FLastAsked;    // the last correction asked for: the corner and the window's size
    QSize FSizeWhenAsked;
    std::vector<uint32_t> FStatesWhenAsked;
    int FMovesAsked = 0;

    std::optional<Request> WhileFilling();
    std::optional<Request> Settle(const QRect &outer, const QSize &client, bool wrapped, const QMargins &frame,
                                  const Look &look);
    QPoint CornerAsManagerKeepsIt(const QRect &outer, const QPoint &corner, bool wrapped) const;
    static QPoint CornerAsManagerTakesIt(const QPoint &frameCorner, const QMargins &frame, const Look &look);
    bool RefusedAlready(const QRect &asked, const QSize &seen, const std::vector<uint32_t> &states) const;
};

} // namespace x11
