// Standard controls: the push button.
#include "StdCtrls.h"

#include "PushButton.h"

TButton::TButton(TComponent *Owner) : TControl(Owner)
{
    auto *button = new PushButton;
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, [this] { Dispatch([this] { Click(); }); });
    SetWidget(button);
}

void TButton::Click()
{
    if (OnClick)
        OnClick(this);
}

void TButton::CaptionChanged()
{
    // The widget is the button made in the constructor; a control whose widget were replaced
    // would keep its caption unshown rather than write through the wrong type.
    if (auto *button = qobject_cast<QPushButton *>(Widget()))
        button->setText(Caption());
}

const TClassInfo &TButton::StaticClassInfo()
{
    const auto create = [](TComponent *owner, TComponent *parent) -> TComponent * {
        auto *button = new TButton(owner);
        button->SetParent(dynamic_cast<TControl *>(parent));
        return button;
    };
    static const TClassInfo info = TClassInfo{QStringLiteral("TButton"), &TControl::StaticClassInfo(), create}.Property(
        "OnClick", &TButton::OnClick, BindEvent);
    return info;
}
