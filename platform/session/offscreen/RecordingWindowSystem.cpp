// The window system on the toolkit's offscreen platform, which records what it is asked.
#include "RecordingWindowSystem.h"

#include <QDialog>
#include <QWidget>

namespace offscreen {

void RecordingWindowSystem::Reset()
{
    FFrame = QMargins();
    FWorkAreas.clear();
}

std::optional<WindowRecord> RecordingWindowSystem::RecordOf(const QWidget *window) const
{
    const auto found = FRecords.constFind(window);
    if (found == FRecords.constEnd())
        return std::nullopt;
    return *found;
}

WindowRecord &RecordingWindowSystem::Record(QWidget *window)
{
    if (!FRecords.contains(window))
        // A record goes with its window: another window made later at the same address is new.
        QObject::connect(window, &QObject::destroyed, window, [this, window] { FRecords.remove(window); });
    return FRecords[window];
}

// The toolkit makes the native window when the window is first shown, as it does on Wayland.
void RecordingWindowSystem::PrepareWindow(QWidget *window)
{
    Record(window).Prepared = true;
}

void RecordingWindowSystem::PlaceFrame(QWidget *window, FrameRule rule)
{
    const QRect outer = rule(FFrame);
    Record(window).Placed = outer;
    SetClientGeometry(window, outer - FFrame);
}

void RecordingWindowSystem::ShowForm(QWidget *window, const QRect &outer, TShowCommand command, const QString &iconName)
{
    PlaceFrame(window, [outer](const QMargins &) { return outer; });
    WindowRecord &record = Record(window);
    record.ShownAs = command;
    record.IconName = iconName;
    switch (command) {
    case TShowCommand::Normal: window->show(); break;
    case TShowCommand::Maximized: window->showMaximized(); break;
    case TShowCommand::Minimized:
        // Nothing here shows an icon in its place: the window is shown, and not activated.
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        break;
    }
}

void RecordingWindowSystem::PrepareBox(QDialog *box, const QString &caption)
{
    WindowRecord &record = Record(box);
    record.PreparedAsBox = true;
    record.BoxCaption = caption;
}

QRect RecordingWindowSystem::WorkArea(const QRect &monitor, const QRect &available) const
{
    // The last one set for the monitor counts.
    for (auto it = FWorkAreas.rbegin(); it != FWorkAreas.rend(); ++it)
        if (it->first == monitor)
            return it->second;
    return available;
}

void RecordingWindowSystem::BeforeHide(QWidget *window)
{
    if (FRecords.contains(window))
        ++FRecords[window].Hides;
}

std::unique_ptr<WindowSystem> MakeWindowSystem()
{
    return std::make_unique<RecordingWindowSystem>();
}

RecordingWindowSystem *Running()
{
    return dynamic_cast<RecordingWindowSystem *>(&TheWindowSystem());
}

} // namespace offscreen
