// Kelvorn without its count: the same platform, the same stored form, and a click handler that
// shows the report of a span read at once, so that a press costs what Kelvorn's costs beyond
// the count.
#include "Dialogs.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "System.h"

class TForm1 : public TForm
{
    PUBLISHED_CLASS
public:
    using TForm::TForm;
    TButton *Button1 = nullptr;
    void Button1Click(TObject *)
    {
        const TDateTime start = Now();
        ShowMessage(FormatDateTime(QStringLiteral("hh:mm:ss.zzz"), Now() - start));
    }
};

const TClassInfo &TForm1::StaticClassInfo()
{
    static const TClassInfo info = TClassInfo{"TForm1", &TForm::StaticClassInfo()}
                                       .Field("Button1", &TForm1::Button1)
                                       .Method("Button1Click", &TForm1::Button1Click);
    return info;
}

TForm1 *Form1 = nullptr;

int main(int argc, char *argv[])
{
    return RunProgram(argc, argv, [] {
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    });
}
