// Reading stored form descriptions: the values they give, handler binding, and every error.
#include "ApplicationTestMain.h"
#include "FormReader.h"
#include "StdCtrls.h"

// Reads form descriptions, from literal text or from the embedded resource, into test forms and
// checks the values, handlers and errors that result. TTestForm derives from TBaseTestForm so that
// lookups by name also have an ancestor to go through. Description wraps property lines in a whole
// form, Read parses such bytes, and the last two slots go through Application->CreateForm instead,
// which needs the application object the test main makes first.
class TBaseTestForm : public TForm
{
    // Declares StaticClassInfo, which is defined below, after both classes.
    PUBLISHED_CLASS
public:
    using TForm::TForm;
    int BaseClicks = 0;
    void BaseClick(TObject *) { ++BaseClicks; }
};

// Its members record what reading and clicking did, for the tests to look at afterwards: the
// sender the handler was given, how often Loaded ran, and whether the global reference was already
// set by then.
class TTestForm : public TBaseTestForm
{
    PUBLISHED_CLASS
public:
    using TBaseTestForm::TBaseTestForm;
    // Filled in by the reader through the Field entry of the class info; null until then.
    TButton *Button1 = nullptr;
    TObject *LastSender = nullptr;
    void Button1Click(TObject *sender) { LastSender = sender; }
    int LoadedCalls = 0;
    bool ReferenceSetWhenLoaded = false;

protected:
    void Loaded() override;
};

// Handed to CreateForm by reference. Forms made by Read or ReadEmbedded never touch it.
TTestForm *TestFormReference = nullptr;

void TTestForm::Loaded()
{
    TBaseTestForm::Loaded();
    ++LoadedCalls;
    // Taken during loading, since a look after CreateForm has returned could not tell whether the
    // reference was set before or after the form was read.
    ReferenceSetWhenLoaded = TestFormReference == this;
}

// BaseClick is registered here only. TTestForm's info names this one as its parent, and that link
// is what lets a description of a TTestForm bind "baseclick".
const TClassInfo &TBaseTestForm::StaticClassInfo()
{
    static const TClassInfo info =
        TClassInfo{"TBaseTestForm", &TForm::StaticClassInfo()}.Method("BaseClick", &TBaseTestForm::BaseClick);
    return info;
}

// The strings are what descriptions are matched against, so they must agree with the text in
// Description: the class TTestForm and the object Button1.
const TClassInfo &TTestForm::StaticClassInfo()
{
    static const TClassInfo info = TClassInfo{"TTestForm", &TBaseTestForm::StaticClassInfo()}
                                       .Field("Button1", &TTestForm::Button1)
                                       .Method("Button1Click", &TTestForm::Button1Click);
    return info;
}

namespace {


// The argument lands inside Button1, so errors name that component: "Width = -1" gives "Error
// reading Button1.Width: Invalid property value".
QByteArray Description(const QString &button)
{
    return QStringLiteral("object Form1: TTestForm\n  object Button1: TButton\n%1\n  end\nend\n").arg(button).toUtf8();
}

// Reads the description stored as a resource for the form's class. The form has no owner, so the
// returned pointer alone frees it.
std::unique_ptr<TTestForm> ReadEmbedded()
{
    auto form = std::make_unique<TTestForm>(nullptr);
    ReadComponentResource(form.get());
    return form;
}

// An EReadError passes straight through to the caller, and the unique_ptr frees the partly read
// form on the way.
std::unique_ptr<TTestForm> Read(const QByteArray &description)
{
    auto form = std::make_unique<TTestForm>(nullptr);
    ReadComponent(form.get(), description);
    return form;
}

} // namespace

class TestFormReader : public QObject
{
    Q_OBJECT

private slots:
    void readsTheStoredValues()
    {
        const auto form = ReadEmbedded();
        QCOMPARE(form->Name(), QStringLiteral("Form1"));
        QCOMPARE(form->BoundsRect(), QRect(293, 192, 258, 159));
        QCOMPARE(form->Caption(), QStringLiteral("It's a form"));
        QCOMPARE(form->Widget()->windowTitle(), QStringLiteral("It's a form"));
        QCOMPARE(form->Font().Name, QStringLiteral("MS Sans Serif"));
        QCOMPARE(form->Font().Height, -11);
        QCOMPARE(form->Font().Style, QStringList{"fsBold"});
        QCOMPARE(form->Color.Role, std::optional(QPalette::Button));
        QCOMPARE(form->PixelsPerInch, 96);
        // Once for the whole read, although the description holds a nested button as well.
        QCOMPARE(form->LoadedCalls, 1);

        QVERIFY(form->Button1 != nullptr);
        QCOMPARE(form->Button1->Name(), QStringLiteral("Button1"));
        QCOMPARE(form->Button1->Owner(), form.get());
        QCOMPARE(form->Button1->Parent(), form.get());
        QCOMPARE(form->Button1->Caption(), QStringLiteral("Button1"));
        QCOMPARE(form->Button1->TabOrder(), 0);
        // The component's parent is the form itself, but its widget sits in the form's client
        // widget.
        QCOMPARE(form->Button1->Widget()->parentWidget(), form->ClientWidget());
        form->Button1->Click();
        QCOMPARE(form->LastSender, form->Button1);
    }

    void bindsHandlersWithoutRegardToCaseThroughAncestors_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<bool>("inBase");
        QTest::newRow("exact") << "Button1Click" << false;
        QTest::newRow("other case") << "BUTTON1click" << false;
        QTest::newRow("in an ancestor") << "baseclick" << true;
    }
    void bindsHandlersWithoutRegardToCaseThroughAncestors()
    {
        QFETCH(QString, handler);
        QFETCH(bool, inBase);
        const auto form = Read(Description("    OnClick = " + handler));
        form->Button1->Click();
        QCOMPARE(form->BaseClicks, inBase ? 1 : 0);
        // BaseClick leaves LastSender alone, so null here shows that the derived form's handler
        // did not run as well.
        QCOMPARE(form->LastSender, inBase ? nullptr : form->Button1);
    }

    void reportsReadingErrors_data()
    {
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("message");
        QTest::newRow("garbage") << QByteArray("TPF0\x01\x02") << "Invalid stream format";
        QTest::newRow("empty") << QByteArray() << "Invalid stream format";
        QTest::newRow("no end") << QByteArray("object Form1: TTestForm\n") << "Invalid stream format";
        QTest::newRow("text after the end") << QByteArray("object Form1: TTestForm end x") << "Invalid stream format";
        QTest::newRow("unterminated string") << Description("Caption = 'x") << "Invalid stream format";
        // Twenty nines exceed even an unsigned 64-bit integer, and this counts as a broken stream.
        // A readable value of the wrong kind, such as 'wide' for Width below, gives a property
        // error instead.
        QTest::newRow("integer out of range") << Description("Left = 99999999999999999999") << "Invalid stream format";
        // A root of the wrong class is a stream error; an unknown class further in, as in the next
        // row, is reported by its name.
        QTest::newRow("another root class") << QByteArray("object Form1: TForm2 end") << "Invalid stream format";
        QTest::newRow("unknown class") << QByteArray("object Form1: TTestForm object B: TFrobber end end")
                                       << "Class TFrobber not found";
        QTest::newRow("unknown property") << Description("Wibble = 1") << "Property Wibble does not exist";
        QTest::newRow("unknown nested property") << QByteArray("object Form1: TTestForm Font.Wibble = 1 end")
                                                 << "Property Font.Wibble does not exist";
        QTest::newRow("unknown handler") << Description("OnClick = Button2Click")
                                         << "Error reading Button1.OnClick: Invalid property value";
        // The text names a handler that exists, but a quoted string is not accepted in place of an
        // identifier.
        QTest::newRow("handler as a string") << Description("OnClick = 'Button1Click'")
                                             << "Error reading Button1.OnClick: Invalid property value";
        QTest::newRow("text for a number") << Description("Width = 'wide'")
                                           << "Error reading Button1.Width: Invalid property value";
        QTest::newRow("unknown colour") << QByteArray("object Form1: TTestForm Color = clPuce end")
                                        << "Error reading Form1.Color: Invalid property value";
        QTest::newRow("negative width") << Description("Width = -1") << "Error reading Button1.Width: Invalid property value";
        QTest::newRow("tab order below -1") << Description("TabOrder = -2")
                                            << "Error reading Button1.TabOrder: Invalid property value";
        QTest::newRow("no pixels per inch") << QByteArray("object Form1: TTestForm PixelsPerInch = 0 end")
                                            << "Error reading Form1.PixelsPerInch: Invalid property value";
        QTest::newRow("font height out of range") << QByteArray("object Form1: TTestForm Font.Height = 1001 end")
                                                  << "Error reading Form1.Font.Height: Invalid property value";
        // One unknown name spoils the whole set, even beside the valid fsBold.
        QTest::newRow("unknown font style") << QByteArray("object Form1: TTestForm Font.Style = [fsBold, fsWavy] end")
                                            << "Error reading Form1.Font.Style: Invalid property value";
        QTest::newRow("a value for an object") << QByteArray("object Form1: TTestForm Font = 1 end")
                                               << "Error reading Form1.Font: Invalid property value";
    }
    void reportsReadingErrors()
    {
        QFETCH(QByteArray, description);
        QFETCH(QString, message);
        try {
            Read(description);
            QFAIL("no error");
        } catch (const EReadError &e) {
            QCOMPARE(e.Message(), message);
        }
    }

    void boundsWhatADamagedDescriptionCanDo_data()
    {
        QTest::addColumn<QByteArray>("description");
        // Both texts start from the same root line. In deep no object is closed, so each of the
        // 10,000 buttons opens inside the one before; in wide each is closed at once, so they
        // stand side by side under the form.
        QByteArray deep = "object Form1: TTestForm\n";
        QByteArray wide = deep;
        for (int i = 0; i < 10'000; ++i) {
            deep += "object B: TButton\n";
            wide += "object B: TButton end\n";
        }
        QTest::newRow("deep") << deep;
        QTest::newRow("wide") << wide + "end";
        // 2 << 20 is 2,097,152 characters, in a string that is properly closed.
        QTest::newRow("huge") << "object Form1: TTestForm Caption = '" + QByteArray(2 << 20, 'x') + "' end";
    }
    void boundsWhatADamagedDescriptionCanDo()
    {
        QFETCH(QByteArray, description);
        try {
            Read(description);
            QFAIL("no error");
        } catch (const EReadError &e) {
            QCOMPARE(e.Message(), QStringLiteral("Invalid stream format"));
        }
    }

    void reportsAMissingResourceByClassName()
    {
        // TBaseTestForm has class info but no resource of its own, and the message is built from
        // its class name.
        TBaseTestForm form(nullptr);
        try {
            ReadComponentResource(&form);
            QFAIL("no error");
        } catch (const EResNotFound &e) {
            QCOMPARE(e.Message(), QStringLiteral("Resource TBaseTestForm not found"));
            QCOMPARE(e.ClassName(), QStringLiteral("EResNotFound"));
        }
    }

    void createFormSetsTheReferenceBeforeConstruction()
    {
        Application->CreateForm(TestFormReference);
        QVERIFY(TestFormReference != nullptr);
        QVERIFY(TestFormReference->ReferenceSetWhenLoaded);
        // Application owns the form from here on, so it outlives this slot.
        QCOMPARE(TestFormReference->Owner(), Application);
        QCOMPARE(Application->MainForm(), TestFormReference);
    }

    void createFormResetsTheReferenceWhenConstructionFails()
    {
        // Counted first because forms created by earlier slots may still be among the components.
        const size_t formsBefore = Application->Components().size();
        // A non-null start value, never dereferenced: had the reference begun as null, the check
        // below would pass even if CreateForm did not reset it. Construction fails because this
        // class has no resource.
        auto *reference = reinterpret_cast<TBaseTestForm *>(this);
        QVERIFY_THROWS_EXCEPTION(EResNotFound, Application->CreateForm(reference));
        QCOMPARE(reference, nullptr);
        QCOMPARE(Application->Components().size(), formsBefore);
    }
};

// The generated main makes the TApplication before the test object, so Application is usable in
// every slot and is destroyed after the test.
KELVORN_APPLICATION_TEST_MAIN(TestFormReader)
#include "TestFormReader.moc"
