// Reading stored form descriptions: the values they give, handler binding, and every error.
#include "ApplicationTestMain.h"
#include "FormReader.h"
#include "StdCtrls.h"
#include "TopLevelWidgets.h"

// Feeds stored form descriptions to the reader and checks the form that comes out, the handlers
// bound by name, and the message and position of each error. Two form classes, one derived from
// the other, publish a field and handlers, so that a name can be looked up in the ancestor too.
// Read() takes text written in the test and ReadEmbedded() the resource stored for the class; both
// return a form the caller owns. TestFormReference is shared by Loaded(), cleanup() and the
// CreateForm test, and once that test has set it, its form stays for the tests that follow.
class TBaseTestForm : public TForm
{
    // The macro declares StaticClassInfo(), which is defined further down with the names this
    // class publishes.
    PUBLISHED_CLASS
public:
    using TForm::TForm;
    int BaseClicks = 0;
    void BaseClick(TObject *) { ++BaseClicks; }
};

// The class the descriptions name as their root. Its published members are what a description's
// object and handler names are matched against.
class TTestForm : public TBaseTestForm
{
    PUBLISHED_CLASS
public:
    using TBaseTestForm::TBaseTestForm;
    // Set by the reader when the description holds an object of this name; null until then.
    TButton *Button1 = nullptr;
    // Stays null unless Button1Click ran, so it also shows that the handler was not called.
    TObject *LastSender = nullptr;
    void Button1Click(TObject *sender) { LastSender = sender; }
    int LoadedCalls = 0;
    bool ReferenceSetWhenLoaded = false;

protected:
    void Loaded() override;
};

// Global, because Loaded() has to see it while CreateForm is still building the form.
TTestForm *TestFormReference = nullptr;

// Notes whether the reference already pointed to this form while it was being loaded. Checking
// after CreateForm returns could not tell a reference set early from one set late.
void TTestForm::Loaded()
{
    TBaseTestForm::Loaded();
    ++LoadedCalls;
    ReferenceSetWhenLoaded = TestFormReference == this;
}

// Built at the first call and kept for the life of the program, so the pointer a derived class
// takes to it stays valid. These pointers form the chain along which an inherited handler is
// found.
const TClassInfo &TBaseTestForm::StaticClassInfo()
{
    static const TClassInfo info =
        TClassInfo{"TBaseTestForm", &TForm::StaticClassInfo()}.Method("BaseClick", &TBaseTestForm::BaseClick);
    return info;
}

// Only TTestForm's own members are listed; BaseClick is reached through the ancestor's entry.
const TClassInfo &TTestForm::StaticClassInfo()
{
    static const TClassInfo info = TClassInfo{"TTestForm", &TBaseTestForm::StaticClassInfo()}
                                       .Field("Button1", &TTestForm::Button1)
                                       .Method("Button1Click", &TTestForm::Button1Click);
    return info;
}

// QCOMPARE uses this to print both positions when they differ. The test framework deletes the
// returned text.
char *toString(const TTextPosition &at)
{
    return QTest::toString(QStringLiteral("line %1, column %2").arg(at.Line).arg(at.Column));
}

namespace {

TTextPosition At(int line, int column)
{
    return {line, column};
}

QByteArray Description(const QString &button)
{
    return QStringLiteral("object Form1: TTestForm\n  object Button1: TButton\n%1\n  end\nend\n").arg(button).toUtf8();
}

std::unique_ptr<TTestForm> ReadEmbedded()
{
    auto form = std::make_unique<TTestForm>(nullptr);
    ReadComponentResource(form.get());
    return form;
}

// When the reader throws, the form read so far is destroyed on the way out, and no widget is left
// for cleanup() to find.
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
    // The form CreateForm makes is the application's, and stays.
    void cleanup()
    {
        // Until CreateForm has run, the list holds a single null, which matches no widget, so
        // nothing is excused.
        QTRY_COMPARE(TopLevelWidgetsLeft({TestFormReference != nullptr ? TestFormReference->Widget() : nullptr}),
                     QString());
    }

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
        // Exactly once: a second call would run a form's loading code twice.
        QCOMPARE(form->LoadedCalls, 1);

        QVERIFY(form->Button1 != nullptr);
        QCOMPARE(form->Button1->Name(), QStringLiteral("Button1"));
        QCOMPARE(form->Button1->Owner(), form.get());
        QCOMPARE(form->Button1->Parent(), form.get());
        QCOMPARE(form->Button1->Caption(), QStringLiteral("Button1"));
        QCOMPARE(form->Button1->TabOrder(), 0);
        // The button's widget belongs inside the client area, not directly in the form's window.
        QCOMPARE(form->Button1->Widget()->parentWidget(), form->ClientWidget());
        // A click shows that the handler name in the description was really tied to this form's
        // method, with the button as sender.
        form->Button1->Click();
        QCOMPARE(form->LastSender, form->Button1);
    }

    void bindsHandlersWithoutRegardToCaseThroughAncestors_data()
    {
        // clang-format off
        QTest::addColumn<QString>("handler");
        QTest::addColumn<bool>("inBase");
        QTest::newRow("exact") << "Button1Click" << false;
        QTest::newRow("other case") << "BUTTON1click" << false;
        QTest::newRow("in an ancestor") << "baseclick" << true;
        // clang-format on
    }
    void bindsHandlersWithoutRegardToCaseThroughAncestors()
    {
        QFETCH(QString, handler);
        QFETCH(bool, inBase);
        const auto form = Read(Description("    OnClick = " + handler));
        form->Button1->Click();
        // Both results are checked in each row, so calling the wrong handler, or both, fails too.
        QCOMPARE(form->BaseClicks, inBase ? 1 : 0);
        QCOMPARE(form->LastSender, inBase ? nullptr : form->Button1);
    }

    // Each error at the start of the token that is wrong, or where a missing one should stand;
    // Description() puts the button's properties on line 3.
    void reportsReadingErrorsAndWhere_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("description");
        QTest::addColumn<QString>("message");
        QTest::addColumn<TTextPosition>("at");
        const QString format = "Invalid stream format";
        QTest::newRow("garbage") << QByteArray("TPF0\x01\x02") << format << At(1, 1);
        QTest::newRow("empty") << QByteArray() << format << At(1, 1);
        QTest::newRow("no end") << QByteArray("object Form1: TTestForm\n") << format << At(2, 1);
        QTest::newRow("text after the end") << QByteArray("object Form1: TTestForm end x") << format << At(1, 29);
        // The position is that of the opening quote, not of the place where the text ran out.
        QTest::newRow("unterminated string") << Description("Caption = 'x") << format << At(3, 11);
        // Twenty digits, more than even a 64-bit integer holds; the value must be refused and not
        // wrapped.
        QTest::newRow("integer out of range") << Description("Left = 99999999999999999999") << format << At(3, 8);
        // The whole path is one token, so the error stands at its start and not at the dot.
        QTest::newRow("path ending in a dot") << Description("Font. = 1") << format << At(3, 1);
        // The root must be of the class of the form being filled. Another name there is a format
        // error, unlike an unknown class further in.
        QTest::newRow("another root class") << QByteArray("object Form1: TForm2 end") << format << At(1, 15);
        QTest::newRow("unknown class") << QByteArray("object Form1: TTestForm object B: TFrobber end end")
                                       << "Class TFrobber not found" << At(1, 35);
        QTest::newRow("unknown property") << Description("Wibble = 1") << "Property Wibble does not exist" << At(3, 1);
        QTest::newRow("unknown nested property") << QByteArray("object Form1: TTestForm Font.Wibble = 1 end")
                                                 << "Property Font.Wibble does not exist" << At(1, 25);
        QTest::newRow("unknown handler") << Description("OnClick = Button2Click")
                                         << "Error reading Button1.OnClick: Invalid property value" << At(3, 11);
        QTest::newRow("handler as a string") << Description("OnClick = 'Button1Click'")
                                             << "Error reading Button1.OnClick: Invalid property value" << At(3, 11);
        QTest::newRow("text for a number") << Description("Width = 'wide'")
                                           << "Error reading Button1.Width: Invalid property value" << At(3, 9);
        QTest::newRow("unknown colour") << QByteArray("object Form1: TTestForm Color = clPuce end")
                                        << "Error reading Form1.Color: Invalid property value" << At(1, 33);
        QTest::newRow("negative width") << Description("Width = -1")
                                        << "Error reading Button1.Width: Invalid property value" << At(3, 9);
        QTest::newRow("tab order below -1") << Description("TabOrder = -2")
                                            << "Error reading Button1.TabOrder: Invalid property value" << At(3, 12);
        QTest::newRow("no pixels per inch") << QByteArray("object Form1: TTestForm PixelsPerInch = 0 end")
                                            << "Error reading Form1.PixelsPerInch: Invalid property value" << At(1, 41);
        // The message gives the full path of the property, and the position is that of the value.
        QTest::newRow("font height out of range") << QByteArray("object Form1: TTestForm Font.Height = 1001 end")
                                                  << "Error reading Form1.Font.Height: Invalid property value"
                                                  << At(1, 39);
        // The set is well formed and only a member is unknown, so the error points to the opening
        // bracket at column 38, not to fsWavy.
        QTest::newRow("unknown font style") << QByteArray("object Form1: TTestForm Font.Style = [fsBold, fsWavy] end")
                                            << "Error reading Form1.Font.Style: Invalid property value" << At(1, 38);
        QTest::newRow("a value for an object") << QByteArray("object Form1: TTestForm Font = 1 end")
                                               << "Error reading Form1.Font: Invalid property value" << At(1, 32);
        QTest::newRow("a set for a number") << Description("Width = [fsBold]")
                                            << "Error reading Button1.Width: Invalid property value" << At(3, 9);

        // The set's own syntax; the value starts in column 38.
        const QByteArray style = "object Form1: TTestForm Font.Style = ";
        // Syntax errors point to the offending token instead: the bracket is at 38, fsBold fills
        // 39 to 44, and the end found in place of a comma or bracket is at 46.
        QTest::newRow("set not closed") << style + "[fsBold end" << format << At(1, 46);
        QTest::newRow("set cut off by the end of the text") << style + "[" << format << At(1, 39);
        QTest::newRow("set members without a comma") << style + "[fsBold fsItalic] end" << format << At(1, 46);
        QTest::newRow("set members apart by semicolons") << style + "[fsBold; fsItalic] end" << format << At(1, 45);
        QTest::newRow("comma after the last member") << style + "[fsBold,] end" << format << At(1, 46);
        QTest::newRow("comma before the first member") << style + "[,fsBold] end" << format << At(1, 39);
        QTest::newRow("number in a set") << style + "[1] end" << format << At(1, 39);
        QTest::newRow("string in a set") << style + "['fsBold'] end" << format << At(1, 39);

        // Past a bound the reader stops at the object that crosses it; a size too large is the
        // description's as a whole.
        QByteArray deep = "object Form1: TTestForm\n";
        QByteArray wide = deep;
        // Button i stands on line i + 2 in both texts. In deep each lies inside the one before; in
        // wide each is closed at once and all are siblings.
        for (int i = 0; i < 10'000; ++i) {
            deep += "object B: TButton\n";
            wide += "object B: TButton end\n";
        }
        QTest::newRow("nested too deep") << deep << format << At(34, 1);
        QTest::newRow("too many objects") << wide + "end" << format << At(1001, 1);
        // The caption alone has 2'097'152 characters. The default position means that no single
        // place is to blame.
        QTest::newRow("too large") << "object Form1: TTestForm Caption = '" + QByteArray(2 << 20, 'x') + "' end"
                                   << format << TTextPosition{};
        // clang-format on
    }
    void reportsReadingErrorsAndWhere()
    {
        QFETCH(QByteArray, description);
        QFETCH(QString, message);
        QFETCH(TTextPosition, at);
        // Caught by hand, because QVERIFY_THROWS_EXCEPTION checks only the type, and here the
        // message and the position count.
        try {
            Read(description);
            QFAIL("no error");
        } catch (const EReadError &e) {
            QCOMPARE(e.Message(), message);
            QCOMPARE(e.Position(), at);
        }
    }

    void readsTheSetsItsSyntaxAllows_data()
    {
        // clang-format off
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QStringList>("style");
        QTest::newRow("empty") << QByteArray("[]") << QStringList();
        QTest::newRow("empty with space") << QByteArray("[ \n ]") << QStringList();
        QTest::newRow("one member") << QByteArray("[fsItalic]") << QStringList{"fsItalic"};
        QTest::newRow("members with space and line feeds") << QByteArray("[ fsBold ,\n fsUnderline ]")
                                                           << QStringList{"fsBold", "fsUnderline"};
        // clang-format on
    }
    void readsTheSetsItsSyntaxAllows()
    {
        QFETCH(QByteArray, value);
        QFETCH(QStringList, style);
        // The temporary form lives until the whole comparison is done, so its font can be read
        // without keeping the form.
        QCOMPARE(Read("object Form1: TTestForm Font.Style = " + value + " end")->Font().Style, style);
    }

    void reportsAMissingResourceByClassName()
    {
        // No resource is stored for this class, and the message must name the class of the form
        // passed in.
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
        // The application owns this form, so it outlives the test, and cleanup() leaves it out of
        // its count from here on.
        Application->CreateForm(TestFormReference);
        QVERIFY(TestFormReference != nullptr);
        QVERIFY(TestFormReference->ReferenceSetWhenLoaded);
        QCOMPARE(TestFormReference->Owner(), Application);
        QCOMPARE(Application->MainForm(), TestFormReference);
    }

    void createFormResetsTheReferenceWhenConstructionFails()
    {
        const size_t formsBefore = Application->Components().size();
        // Starts as a non-null address, since a null one could not show that it was reset. It
        // points to no form, so it may only be compared, not followed.
        auto *reference = reinterpret_cast<TBaseTestForm *>(this);
        QVERIFY_THROWS_EXCEPTION(EResNotFound, Application->CreateForm(reference));
        QCOMPARE(reference, nullptr);
        // The failed form must also have left its owner's list, or the application would keep a
        // pointer to a destroyed object.
        QCOMPARE(Application->Components().size(), formsBefore);
    }
};

KELVORN_APPLICATION_TEST_MAIN(TestFormReader)
#include "TestFormReader.moc"
