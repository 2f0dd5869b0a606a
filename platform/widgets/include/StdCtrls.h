// Standard controls: the push button.
#pragma once

#include "Controls.h"

class TButton : public TControl
{
    PUBLISHED_CLASS
public:
    explicit TButton(TComponent *Owner);

    TNotifyEvent OnClick;
    // What a press of the button does: the click event, with the button as sender.
    void Click();

protected:
    void CaptionChanged() override;
};
