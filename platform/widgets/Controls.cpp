// Controls: components with a place, a size and a caption, shown by a widget.
#include "Controls.h"

TControl::~TControl()
{
    // The toolkit may have destroyed the widget already, with the parent's.
    delete FWidget.data();
}

// The control deletes this widget when it is destroyed; passing null, as TForm's destructor can,
// lets the window outlive it.
void TControl::SetWidget(QWidget *widget)
{
    FWidget = widget;
}

void TControl::SetParent(TControl *parent)
{
    FParent = parent;
    // The widget has to be set before the parent, or it is never attached here. Reparenting hides
    // a widget, so Loaded shows it afterwards.
    if (FWidget != nullptr && parent != nullptr)
        FWidget->setParent(parent->ClientWidget());
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    FLeft = left;
    FTop = top;
    FWidth = width;
    FHeight = height;
    BoundsChanged();
}

void TControl::BoundsChanged()
{
    if (FWidget != nullptr)
        FWidget->setGeometry(BoundsRect());
    // A form measures its children's bounds in this call, so SetBounds stores all four values
    // first.
    if (FParent != nullptr)
        FParent->ChildBoundsChanged();
}

void TControl::Loaded()
{
    if (FWidget != nullptr && FParent != nullptr)
        FWidget->show();
}

void TControl::SetCaption(const QString &caption)
{
    FCaption = caption;
    CaptionChanged();
}

void TControl::ScaleBy(int m, int d)
{
    // Both edges are scaled and the size is their difference, so controls that touch still touch.
    // At 16/13, left 10 and width 75 give edges 12 and 105, hence width 93, where scaling the
    // width alone would round to 92.
    const int left = MulDiv(FLeft, m, d);
    const int top = MulDiv(FTop, m, d);
    SetBounds(left, top, MulDiv(FLeft + FWidth, m, d) - left, MulDiv(FTop + FHeight, m, d) - top);
}

const TClassInfo &TControl::StaticClassInfo()
{
    const auto coordinate = IntegerIn(-32768, 32767), extent = IntegerIn(0, 32767);
    // TabOrder is written straight to its field: FocusFirstControl reads it only when a window is
    // activated.
    static const TClassInfo info = TClassInfo{QStringLiteral("TControl"), &TComponent::StaticClassInfo()}
                                       .Property("Left", &TControl::SetLeft, coordinate)
                                       .Property("Top", &TControl::SetTop, coordinate)
                                       .Property("Width", &TControl::SetWidth, extent)
                                       .Property("Height", &TControl::SetHeight, extent)
                                       .Property("TabOrder", &TControl::FTabOrder, IntegerIn(-1, 32767))
                                       .Property("Caption", &TControl::SetCaption, &TValue::ToText);
    return info;
}
