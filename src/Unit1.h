// The main form: its button, bound by its stored description to the click handler.
#pragma once

#include "Forms.h"
#include "StdCtrls.h"

class TForm1 : public TForm
{
    PUBLISHED_CLASS
public:
    TButton *Button1 = nullptr;
    void Button1Click(TObject *Sender);

    using TForm::TForm;
};

inline const TClassInfo &TForm1::StaticClassInfo()
{
    static const TClassInfo info = TClassInfo{QStringLiteral("TForm1"), &TForm::StaticClassInfo()}
                                       .Field("Button1", &TForm1::Button1)
                                       .Method("Button1Click", &TForm1::Button1Click);
    return info;
}

extern TForm1 *Form1;
