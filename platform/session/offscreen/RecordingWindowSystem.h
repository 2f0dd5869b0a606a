// The window system on the toolkit's offscreen platform, which draws into memory: windows go
// where they are placed, inside a frame of a size set beforehand, and each window's requests are
// recorded, so that what the widget units ask of a window system can be seen without one.
#pragma once

#include "WindowSystem.h"

#include <QHash>
#include <QRect>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace offscreen {

// What was asked for one window, as long as it exists.
struct WindowRecord
{
    bool Prepared = false;       // asked for before it was laid out
    std::optional<QRect> Placed; // the outer frame its last placement rule gave, device pixels
    std::optional<TShowCommand> ShownAs;
    QString IconName;           // what task bars would show for a form
    bool PreparedAsBox = false; // no icon, no task-bar entry, its caption as given
    QString BoxCaption;
    int Hides = 0; // hidden or destroyed, with the window system told first
};

class RecordingWindowSystem final : public WindowSystem
{
public:
    // The frame put around every window from now on, and the work area of a monitor, which is
    // otherwise the toolkit's.
    void SetFrame(const QMargins &frame) { FFrame = frame; }
    void SetWorkArea(const QRect &monitor, const QRect &area) { FWorkAreas.emplace_back(monitor, area); }
    void Reset();

    // What was asked for window so far; nothing for a window it was never asked about.
    std::optional<WindowRecord> RecordOf(const QWidget *window) const;

    void PrepareWindow(QWidget *window) override;
    void PlaceFrame(QWidget *window, FrameRule rule) override;
    void ShowForm(QWidget *window, const QRect &outer, TShowCommand command, const QString &iconName) override;
    void PrepareBox(QDialog *box, const QString &caption) override;
    QRect WorkArea(const QRect &monitor, const QRect &available) const override;
    void BeforeHide(QWidget *window) override;
    bool WindowOutlivesForm() const override { return false; }
    void EndProgram(int, const std::function<void()> &destroyForms) override { destroyForms(); }
    bool IsUnmarkedRepeat(const QKeyEvent *) const override { return false; }
    bool IsStillDown(const QKeyEvent *) const override { return false; }
    bool DisplayLost() const override { return false; }

private:
    QMargins FFrame;
    std::vector<std::pair<QRect, QRect>> FWorkAreas; // monitor, work area
    QHash<const QWidget *, WindowRecord> FRecords;

    WindowRecord &Record(QWidget *window);
};

std::unique_ptr<WindowSystem> MakeWindowSystem();

// The window system the process runs on, where it is this one; null elsewhere.
RecordingWindowSystem *Running();

} // namespace offscreen
