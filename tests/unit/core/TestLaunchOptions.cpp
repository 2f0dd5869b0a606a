// The show options the command line gives, and the toolkit options read before the toolkit starts.
#include "LaunchOptions.h"

#include <QtTest>

#include <vector>

// Checks how the program's own show options are taken out of the argument vector, how an option's
// value is looked up, and which scale factors are accepted. Arguments builds a vector like the one
// main() gets, the functions under test work on its count and pointers, and Kept() reads back what
// remains. Each test slot is run once for each row of the _data() slot of the same name, and QTEST
// compares a result with the column it names.
Q_DECLARE_METATYPE(TShowCommand)

namespace {

// An argument vector as main() gets it, null-terminated, over strings the test owns.
struct Arguments
{
    // The loop is over non-const strings, so data() gives pointers into this object's own copies
    // and not into the row's shared data. They stay valid only while Strings is unchanged, and a
    // copy of this object would still point into the original.
    explicit Arguments(const QByteArrayList &given) : Strings(given)
    {
        for (QByteArray &s : Strings)
            Pointers.push_back(s.data());
        // The closing null is not counted, as in main().
        Pointers.push_back(nullptr);
        Count = int(Strings.size());
    }
    // Goes by the current Count, so after TakeShowCommand it shows only the arguments left.
    QByteArrayList Kept() const
    {
        QByteArrayList kept;
        for (int i = 0; i < Count; ++i)
            kept << QByteArray(Pointers[size_t(i)]);
        return kept;
    }

    QByteArrayList Strings;
    std::vector<char *> Pointers;
    int Count = 0;
};

} // namespace

class TestLaunchOptions : public QObject
{
    Q_OBJECT

private slots:
    void takesTheShowCommand_data()
    {
        QTest::addColumn<QByteArrayList>("given");
        QTest::addColumn<TShowCommand>("command");
        QTest::addColumn<QByteArrayList>("kept");
        // clang-format off
        QTest::newRow("none") << QByteArrayList{"Kelvorn"} << TShowCommand::Normal << QByteArrayList{"Kelvorn"};
        QTest::newRow("iconic") << QByteArrayList{"Kelvorn", "-iconic"} << TShowCommand::Minimized << QByteArrayList{"Kelvorn"};
        QTest::newRow("maximized") << QByteArrayList{"Kelvorn", "-maximized"} << TShowCommand::Maximized << QByteArrayList{"Kelvorn"};
        // The last of the two decides, yet both are removed.
        QTest::newRow("both, maximized last") << QByteArrayList{"Kelvorn", "-iconic", "-maximized"} << TShowCommand::Maximized << QByteArrayList{"Kelvorn"};
        QTest::newRow("both, iconic last") << QByteArrayList{"Kelvorn", "-maximized", "-iconic"} << TShowCommand::Minimized << QByteArrayList{"Kelvorn"};
        QTest::newRow("others kept in their order around it")
            << QByteArrayList{"Kelvorn", "-display", ":1", "-iconic", "-platform", "xcb", "file"} << TShowCommand::Minimized
            << QByteArrayList{"Kelvorn", "-display", ":1", "-platform", "xcb", "file"};
        // The search starts after the first entry, so a program that happens to be called -iconic
        // starts normally and keeps its name.
        QTest::newRow("the program's own name is never an option") << QByteArrayList{"-iconic"} << TShowCommand::Normal << QByteArrayList{"-iconic"};
        // A second dash, a longer word or another case makes it a different argument, which stays
        // in the vector. OptionValue below differs in accepting two dashes.
        QTest::newRow("only the exact words") << QByteArrayList{"Kelvorn", "--iconic", "-iconicx", "-Maximized"} << TShowCommand::Normal
            << QByteArrayList{"Kelvorn", "--iconic", "-iconicx", "-Maximized"};
        // clang-format on
    }
    void takesTheShowCommand()
    {
        QFETCH(QByteArrayList, given);
        Arguments arguments(given);
        // Changes the count and the pointers in place, so it has to run before Kept() is read.
        QTEST(TakeShowCommand(arguments.Count, arguments.Pointers.data()), "command");
        QTEST(arguments.Kept(), "kept");
        // The toolkit reads the vector up to its null.
        QCOMPARE(arguments.Pointers[size_t(arguments.Count)], nullptr);
    }

    void readsAnOptionsValue_data()
    {
        QTest::addColumn<QByteArrayList>("given");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("found");
        // clang-format off
        QTest::newRow("given") << QByteArrayList{"Kelvorn", "-display", ":1"} << QByteArray(":1") << true;
        QTest::newRow("the last of two, as the toolkit takes it") << QByteArrayList{"Kelvorn", "-display", ":1", "-display", ":2"} << QByteArray(":2") << true;
        QTest::newRow("two dashes stand for one") << QByteArrayList{"Kelvorn", "--display", ":1"} << QByteArray(":1") << true;
        QTest::newRow("one and two dashes, the last counts") << QByteArrayList{"Kelvorn", "--display", ":1", "-display", ":2"} << QByteArray(":2") << true;
        // The argument after the option is its value whatever it looks like, and is not examined
        // as an option again.
        QTest::newRow("a value is never read as the option") << QByteArrayList{"Kelvorn", "-display", "-display"} << QByteArray("-display") << true;
        QTest::newRow("three dashes are no option") << QByteArrayList{"Kelvorn", "---display", ":1"} << QByteArray() << false;
        // An option at the very end has nothing to give, so the earlier value stands; with no
        // earlier one the result is null.
        QTest::newRow("the last without a value leaves the one before") << QByteArrayList{"Kelvorn", "-display", ":1", "-display"} << QByteArray(":1") << true;
        QTest::newRow("without a value") << QByteArrayList{"Kelvorn", "-display"} << QByteArray() << false;
        QTest::newRow("not given") << QByteArrayList{"Kelvorn", "-platform", "xcb"} << QByteArray() << false;
        QTest::newRow("the program's name is not the option") << QByteArrayList{"-display", ":1"} << QByteArray() << false;
        // clang-format on
    }
    void readsAnOptionsValue()
    {
        QFETCH(QByteArrayList, given);
        Arguments arguments(given);
        const char *value = OptionValue(arguments.Count, arguments.Pointers.data(), "-display");
        // Checked apart from the text, because a null pointer and an empty value would both
        // compare equal to an empty QByteArray below.
        QTEST(value != nullptr, "found");
        QTEST(QByteArray(value), "value");
    }

    void refusesAScaleFactorTheToolkitsSizesCannotBear_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("usable");
        // clang-format off
        QTest::newRow("unset") << QByteArray() << true;
        QTest::newRow("empty, which the toolkit takes for unset") << QByteArray("") << true;
        QTest::newRow("a whole number") << QByteArray("2") << true;
        QTest::newRow("a fraction") << QByteArray("1.25") << true;
        QTest::newRow("with spaces round it, as the toolkit reads it") << QByteArray(" 1.5 ") << true;
        // Both bounds are themselves allowed: 0.01 and 100 pass, 0.0099 and 100.5 do not.
        QTest::newRow("the smallest") << QByteArray("0.01") << true;
        QTest::newRow("the largest") << QByteArray("100") << true;
        QTest::newRow("below the smallest") << QByteArray("0.0099") << false;
        QTest::newRow("so small the screen outgrows the toolkit's integers") << QByteArray("1e-6") << false;
        QTest::newRow("above the largest") << QByteArray("100.5") << false;
        QTest::newRow("negative") << QByteArray("-1") << false;
        QTest::newRow("zero") << QByteArray("0") << false;
        QTest::newRow("negative zero") << QByteArray("-0") << false;
        // Not-a-number compares false with everything, so a test for being below or above the
        // bounds would let it through; it has to be refused in another way.
        QTest::newRow("not a number") << QByteArray("nan") << false;
        QTest::newRow("endless") << QByteArray("inf") << false;
        QTest::newRow("endless, negative") << QByteArray("-inf") << false;
        // Beyond the largest double, about 1.8e308, so the conversion itself cannot give a usable
        // number.
        QTest::newRow("too large to hold") << QByteArray("1e999") << false;
        QTest::newRow("a word") << QByteArray("big") << false;
        // The whole text has to be a number; reading the leading 2 and dropping the rest is not
        // enough.
        QTest::newRow("a number and a word") << QByteArray("2x") << false;
        // clang-format on
    }
    void refusesAScaleFactorTheToolkitsSizesCannotBear()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, usable);
        // An empty optional means the factor can be used; otherwise it holds the message, which
        // quotes the value exactly as given.
        const std::optional<QString> problem = ScaleFactorProblem(value);
        QCOMPARE(!problem, usable);
        if (problem)
            QCOMPARE(*problem, QStringLiteral("QT_SCALE_FACTOR=\"%1\" is not a number from 0.01 to 100: ignored")
                                   .arg(QString::fromLatin1(value)));
    }
};

// Runs under a core application without a GUI, so no display is needed; the argument vectors come
// from the rows, not from this process's command line.
QTEST_GUILESS_MAIN(TestLaunchOptions)
#include "TestLaunchOptions.moc"
