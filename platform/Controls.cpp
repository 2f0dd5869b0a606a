/*
 * Keeps a control's bounds, caption and parent in its own fields and passes bounds and parent on
 * to a Qt widget when there is one. A change of bounds goes through SetBounds to BoundsChanged,
 * which moves the widget first and then tells the parent control. The property table at the end
 * sets the same state by name, through SetBounds and SetCaption, while TabOrder is just stored.
 */
#include "Controls.h"

TControl::~TControl()
{
    // The toolkit may have destroyed the widget already, with the parent's.
    delete FWidget.data();
}

// Only stores the widget: a parent or bounds set earlier are not applied to it here.
void TControl::SetWidget(QWidget *widget)
{
    FWidget = widget;
}

void TControl::SetParent(TControl *parent)
{
    FParent = parent;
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
    if (FParent != nullptr)
        FParent->ChildBoundsChanged();
}

// Qt hides a widget when its parent is set, so a child has to be shown again. A control without a
// parent stays as it is.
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

// Scales the edges and takes the size as their difference, so that controls sharing an edge still
// share it after rounding. Left 10 and width 20 at 3/2 give edges 15 and 45, hence width 30.
void TControl::ScaleBy(int m, int d)
{
    const int left = MulDiv(FLeft, m, d);
    const int top = MulDiv(FTop, m, d);
    SetBounds(left, top, MulDiv(FLeft + FWidth, m, d) - left, MulDiv(FTop + FHeight, m, d) - top);
}

const TClassInfo &TControl::StaticClassInfo()
{
    using Setter = void (*)(TControl *, int);
    // Captures by value, because the returned setter outlives this call in the static table. min
    // goes to ToInt: 0 for sizes, -1 for TabOrder, -32768 for Left and Top.
    const auto bound = [](Setter set, int min = -32768) {
        return [set, min](TObject *o, const TValue &v, TObject *) { set(static_cast<TControl *>(o), v.ToInt(min)); };
    };
    static const TClassInfo info{
        QStringLiteral("TControl"),
        &TComponent::StaticClassInfo(),
        nullptr,
        {
            {QStringLiteral("Left"), bound([](TControl *c, int v) { c->SetBounds(v, c->FTop, c->FWidth, c->FHeight); })},
            {QStringLiteral("Top"), bound([](TControl *c, int v) { c->SetBounds(c->FLeft, v, c->FWidth, c->FHeight); })},
            {QStringLiteral("Width"),
             bound([](TControl *c, int v) { c->SetBounds(c->FLeft, c->FTop, v, c->FHeight); }, 0)},
            {QStringLiteral("Height"),
             bound([](TControl *c, int v) { c->SetBounds(c->FLeft, c->FTop, c->FWidth, v); }, 0)},
            {QStringLiteral("TabOrder"), bound([](TControl *c, int v) { c->FTabOrder = v; }, -1)},
            {QStringLiteral("Caption"),
             [](TObject *o, const TValue &v, TObject *) { static_cast<TControl *>(o)->SetCaption(v.ToText()); }},
        },
    };
    return info;
}
