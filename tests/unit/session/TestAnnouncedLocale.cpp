// Which announced locale entries are believed, what the system's locale files say, and which
// notices on the bus are read at all.
#include "LocaleMessages.h"

#include <QtTest>

#include <dbus/dbus.h>

#include <initializer_list>
#include <iterator>

#include <optional>

using FileText = std::optional<QByteArray>;
// No value means the file is missing, while an empty QByteArray is a file with nothing in it; the
// two lead to different results.
Q_DECLARE_METATYPE(FileText)

namespace {

void String(DBusMessageIter *into, const char *text)
{
    // libdbus takes the address of the value, which for a string is the address of the pointer. It
    // copies the characters, so the parameter may go out of scope.
    dbus_message_iter_append_basic(into, DBUS_TYPE_STRING, &text);
}

// The element type is given when the array is opened, so an empty list still appends an "as"
// argument. Notices with nothing invalidated depend on this.
void Strings(DBusMessageIter *into, std::initializer_list<const char *> texts)
{
    DBusMessageIter array;
    dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "s", &array);
    for (const char *text : texts)
        String(&array, text);
    // The outer iterator must not be used between opening and closing the array.
    dbus_message_iter_close_container(into, &array);
}

// A dictionary of one entry, keyed by "Locale" or, for an integer key, by 1; fill appends its value.
template <typename Fill>
void Dictionary(DBusMessageIter *into, const char *entrySignature, Fill fill)
{
    DBusMessageIter dict, entry;
    dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, entrySignature, &dict);
    // A dictionary entry takes no signature of its own; its types come from the array's.
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    // The character after the brace is the key's type: 'i' in "{iv}", 's' in "{sv}" and "{ss}".
    if (entrySignature[1] == 'i') {
        const dbus_int32_t key = 1;
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &key);
    } else {
        String(&entry, "Locale");
    }
    // The key is already in place, so fill must append exactly one value of the entry's second
    // type, such as a variant for "{sv}" or a string for "{ss}".
    fill(&entry);
    // Containers close from the inside out, the entry before its array.
    dbus_message_iter_close_container(&dict, &entry);
    dbus_message_iter_close_container(into, &dict);
}

// Has the type a{sv} even with no entry, so a notice that only invalidates a property keeps its
// full signature.
void EmptyDictionary(DBusMessageIter *into)
{
    DBusMessageIter dict;
    dbus_message_iter_open_container(into, DBUS_TYPE_ARRAY, "{sv}", &dict);
    dbus_message_iter_close_container(into, &dict);
}

// The signature names what the variant holds and must match what fill appends, as "as" does for
// FinnishList.
template <typename Fill>
void Variant(DBusMessageIter *into, const char *signature, Fill fill)
{
    DBusMessageIter variant;
    dbus_message_iter_open_container(into, DBUS_TYPE_VARIANT, signature, &variant);
    fill(&variant);
    dbus_message_iter_close_container(into, &variant);
}

void FinnishList(DBusMessageIter *into)
{
    Strings(into, {"LANG=fi_FI.UTF-8"});
}

void FinnishText(DBusMessageIter *into)
{
    String(into, "LANG=fi_FI.UTF-8");
}

// The one well-formed Locale value here: a variant holding a list of NAME=value strings. The
// wrongly typed rows reuse it or its parts, so that the type is what sets them apart.
void FinnishVariant(DBusMessageIter *into)
{
    Variant(into, "as", FinnishList);
}

constexpr const char *Locale1 = "org.freedesktop.locale1";
constexpr const char *Locale1Path = "/org/freedesktop/locale1";

// One notice and what reading it must give. Build appends the arguments to an empty signal; it is
// a plain function pointer, so the lambdas in the table can capture nothing. Lang is compared for
// every row and is "" wherever no value may come out.
struct NoticeRow
{
    const char *Name;
    const char *Path;
    void (*Build)(DBusMessageIter *);
    LocaleNotice::Action Kind;
    const char *Lang;
};

// What a sender may put in a PropertiesChanged: only the first rows may be read at all.
const NoticeRow Notices[] = {
    {"the value", Locale1Path,
     [](DBusMessageIter *m) {
         // The full argument list of a PropertiesChanged: the interface, the changed properties
         // with their values, and the names of those changed without a value. Its signature is
         // sa{sv}as.
         String(m, Locale1);
         Dictionary(m, "{sv}", FinnishVariant);
         Strings(m, {});
     },
     LocaleNotice::Value, "fi_FI.UTF-8"},
    {"invalidated", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         EmptyDictionary(m);
         // Locale is named as changed but no value comes along, so the result is Read with an
         // empty Lang.
         Strings(m, {"Locale"});
     },
     LocaleNotice::Read, ""},
    {"a Locale of another type", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         // A variant hides its content's type, so the message is still sa{sv}as and passes as a
         // whole. Only the value inside is unusable, which makes this Read and not Ignored.
         Dictionary(m, "{sv}", [](DBusMessageIter *e) { Variant(e, "s", FinnishText); });
         Strings(m, {});
     },
     LocaleNotice::Read, ""},
    {"another interface", Locale1Path,
     [](DBusMessageIter *m) {
         // The arguments are those of the first row apart from the interface, so this name alone
         // must rule the notice out.
         String(m, "org.freedesktop.hostname1");
         Dictionary(m, "{sv}", FinnishVariant);
         Strings(m, {});
     },
     LocaleNotice::Ignored, ""},
    {"another object", "/org/freedesktop/hostname1",
     [](DBusMessageIter *m) {
         // Here the interface is right and only the object path differs, so both have to be
         // checked.
         String(m, Locale1);
         Dictionary(m, "{sv}", FinnishVariant);
         Strings(m, {});
     },
     LocaleNotice::Ignored, ""},
    {"a{ss}", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         // Plain strings where variants belong: the text itself would be a good entry, but the
         // signature is sa{ss}as.
         Dictionary(m, "{ss}", FinnishText);
         Strings(m, {});
     },
     LocaleNotice::Ignored, ""},
    {"a{ss} alone", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         // Wrong twice over, in the entry type and in the absent third argument.
         Dictionary(m, "{ss}", FinnishText);
     },
     LocaleNotice::Ignored, ""},
    {"a{iv}", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         // The key is the integer 1, so reading it as a string would misread the message.
         Dictionary(m, "{iv}", FinnishVariant);
         Strings(m, {});
     },
     LocaleNotice::Ignored, ""},
    {"a{sv} alone", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         // The dictionary is right and holds a usable value, yet without the list of invalidated
         // names the signature is only sa{sv}.
         Dictionary(m, "{sv}", FinnishVariant);
     },
     LocaleNotice::Ignored, ""},
    {"ss", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         // From here on the second argument is no dictionary at all, so nothing may step into it
         // as one before its type is known.
         FinnishText(m);
     },
     LocaleNotice::Ignored, ""},
    {"si", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         const dbus_int32_t number = 7;
         dbus_message_iter_append_basic(m, DBUS_TYPE_INT32, &number);
     },
     LocaleNotice::Ignored, ""},
    {"sas", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         // The list that belongs inside the variant stands bare in the dictionary's place; the
         // next row does the same with the variant.
         FinnishList(m);
     },
     LocaleNotice::Ignored, ""},
    {"sv", Locale1Path,
     [](DBusMessageIter *m) {
         String(m, Locale1);
         FinnishVariant(m);
     },
     LocaleNotice::Ignored, ""},
    {"no arguments", Locale1Path, [](DBusMessageIter *) {}, LocaleNotice::Ignored, ""},
};

} // namespace

// Goes from the smallest piece to the largest: a single locale name, a list of announced entries,
// the text of the system's files, and a whole bus message. Each slot runs once per row of its
// _data function.
class TestAnnouncedLocale : public QObject
{
    Q_OBJECT

private slots:
    // A name is a language part, then an optional codeset after ".", then an optional modifier
    // after "@", in that order and with neither one empty.
    void validatesLocaleNames_data()
    {
        // clang-format off
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("language") << "C" << true;
        QTest::newRow("with codeset") << "fi_FI.UTF-8" << true;
        QTest::newRow("with modifier") << "sr_RS@latin" << true;
        QTest::newRow("codeset and modifier") << "de_DE.ISO-8859-15@euro" << true;
        // Only the form is judged, not whether the system has such a locale.
        QTest::newRow("unknown but well formed") << "xx_YY.UTF-8" << true;
        QTest::newRow("absolute path") << "/fi_FI.UTF-8" << false;
        QTest::newRow("relative path") << "../../tmp/x" << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("two dots inside") << "fi..FI" << false;
        QTest::newRow("empty codeset") << "fi_FI." << false;
        QTest::newRow("empty modifier") << "sr_RS@" << false;
        QTest::newRow("modifier before codeset") << "sr_RS@latin.UTF-8" << false;
        QTest::newRow("two codesets") << "fi_FI.UTF-8.UTF-8" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("space") << "fi FI" << false;
        QTest::newRow("shell characters") << "fi_FI;rm -rf" << false;
        // In many pattern languages "$" also matches before a final newline, so a check ending in
        // it would let this name through.
        QTest::newRow("control character") << "fi_FI\n" << false;
        QTest::newRow("non-ASCII") << "fï_FI" << false;
        // Every character is allowed here; the length alone rules it out.
        QTest::newRow("overlong") << QString(300, QLatin1Char('a')) << false;
        // clang-format on
    }
    void validatesLocaleNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(ValidLocaleName(name).has_value(), valid);
    }

    void takesTheTimeAndLangEntries_data()
    {
        // clang-format off
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("lang");
        QTest::newRow("both") << QStringList{"LANG=de_DE.UTF-8", "LC_TIME=fi_FI.UTF-8"} << QByteArray("fi_FI.UTF-8")
                              << QByteArray("de_DE.UTF-8");
        // LC_ALL is passed over too, although in a process's environment it would outrank both
        // entries read here.
        QTest::newRow("other variables ignored") << QStringList{"LC_MESSAGES=fi_FI", "LC_ALL=fi_FI"} << QByteArray()
                                                 << QByteArray();
        // Each entry is judged by itself, so a bad one leaves its own field empty and does not
        // spoil the other.
        QTest::newRow("bad time kept out, good lang kept")
            << QStringList{"LANG=de_DE", "LC_TIME=/fi_FI.UTF-8"} << QByteArray() << QByteArray("de_DE");
        QTest::newRow("empty value") << QStringList{"LANG="} << QByteArray() << QByteArray();
        QTest::newRow("no equals sign") << QStringList{"fi_FI"} << QByteArray() << QByteArray();
        // Splitting "LANG==fi" at the first equals sign leaves "=fi", which is no locale name.
        QTest::newRow("garbage") << QStringList{"=", "==", "LANG==fi"} << QByteArray() << QByteArray();
        QTest::newRow("nothing") << QStringList{} << QByteArray() << QByteArray();
        // clang-format on
    }
    void takesTheTimeAndLangEntries()
    {
        QFETCH(QStringList, entries);
        QFETCH(QByteArray, time);
        QFETCH(QByteArray, lang);
        const AnnouncedLocale announced = AnnouncedLocale::FromEntries(entries);
        QCOMPARE(announced.Time, time);
        QCOMPARE(announced.Lang, lang);
    }

    void readsTheSystemsLocaleFiles_data()
    {
        // clang-format off
        const FileText missing;
        QTest::addColumn<FileText>("localeConf");
        QTest::addColumn<FileText>("defaultLocale");
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<QByteArray>("lang");
        QTest::newRow("plain values") << FileText("LANG=en_US.UTF-8\nLC_TIME=fi_FI.UTF-8\n") << missing
                                      << QByteArray("fi_FI.UTF-8") << QByteArray("en_US.UTF-8");
        QTest::newRow("double quotes") << FileText("LANG=\"fi_FI.UTF-8\"") << missing << QByteArray()
                                       << QByteArray("fi_FI.UTF-8");
        QTest::newRow("single quotes") << FileText("LC_TIME='fi_FI.UTF-8'") << missing << QByteArray("fi_FI.UTF-8")
                                       << QByteArray();
        // The first value opens and closes with different quotes. The second is a single quote
        // mark, which must not be taken for both the opening and the closing one.
        QTest::newRow("quotes that do not match") << FileText("LANG=\"fi_FI.UTF-8'\nLC_TIME=\"") << missing
                                                  << QByteArray() << QByteArray();
        // Both "#" and ";" start a comment, also after leading spaces, and spaces around a setting
        // are dropped.
        QTest::newRow("comments and blank lines")
            << FileText("#  File generated by update-locale\n\n  # LANG=de_DE.UTF-8\n; LC_TIME=de_DE.UTF-8\n"
                        "  LANG=fi_FI.UTF-8  \n")
            << missing << QByteArray() << QByteArray("fi_FI.UTF-8");
        QTest::newRow("only a comment") << missing << FileText("#  File generated by update-locale\n")
                                        << QByteArray() << QByteArray();
        // LANGUAGE begins with LANG, so the whole name before the equals sign has to match.
        QTest::newRow("other variables ignored") << FileText("LC_MESSAGES=fi_FI\nLANGUAGE=fi:en\nLC_ALL=fi_FI")
                                                 << missing << QByteArray() << QByteArray();
        QTest::newRow("the last setting counts") << FileText("LANG=de_DE.UTF-8\nLANG=fi_FI.UTF-8") << missing
                                                 << QByteArray() << QByteArray("fi_FI.UTF-8");
        // Left in place, the carriage return would make "C\r" an invalid name and lose the
        // setting.
        QTest::newRow("line ends with carriage returns") << FileText("LANG=fi_FI.UTF-8\r\nLC_TIME=C\r\n") << missing
                                                         << QByteArray("C") << QByteArray("fi_FI.UTF-8");
        QTest::newRow("a path is not a locale name") << FileText("LANG=/tmp/fi_FI.UTF-8") << missing << QByteArray()
                                                     << QByteArray();
        QTest::newRow("Debian's file when locale.conf is missing")
            << missing << FileText("LANG=nb_NO.UTF-8\n") << QByteArray() << QByteArray("nb_NO.UTF-8");
        QTest::newRow("locale.conf over Debian's file") << FileText("LANG=fi_FI.UTF-8") << FileText("LANG=nb_NO.UTF-8")
                                                        << QByteArray() << QByteArray("fi_FI.UTF-8");
        // Whether the first file exists decides, not what it holds: an empty one gives no locale,
        // and nb_NO is not used.
        QTest::newRow("an empty locale.conf still decides") << FileText("") << FileText("LANG=nb_NO.UTF-8")
                                                            << QByteArray() << QByteArray();
        QTest::newRow("neither file") << missing << missing << QByteArray() << QByteArray();
        // clang-format on
    }
    void readsTheSystemsLocaleFiles()
    {
        QFETCH(FileText, localeConf);
        QFETCH(FileText, defaultLocale);
        QFETCH(QByteArray, time);
        QFETCH(QByteArray, lang);
        const AnnouncedLocale system = SystemLocaleFrom(localeConf, defaultLocale);
        QCOMPARE(system.Time, time);
        QCOMPARE(system.Lang, lang);
    }

    void readsOnlyWellTypedNotices_data()
    {
        // The column holds an index into Notices, so NoticeRow with its function pointer need not
        // be a metatype.
        QTest::addColumn<int>("row");
        for (int row = 0; row < int(std::size(Notices)); ++row)
            QTest::newRow(Notices[row].Name) << row;
    }
    void readsOnlyWellTypedNotices()
    {
        QFETCH(int, row);
        const NoticeRow &notice = Notices[row];
        // The signal is only built in memory and read back, so the test needs no bus.
        DBusMessage *message =
            dbus_message_new_signal(notice.Path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
        QVERIFY(message);
        DBusMessageIter args;
        dbus_message_iter_init_append(message, &args);
        notice.Build(&args);
        const LocaleNotice read = ReadLocaleNotice(message);
        // Released before the comparisons, because a failing QCOMPARE returns at once and would
        // leak the message. The result must therefore own its strings and not point into the
        // message.
        dbus_message_unref(message);
        QCOMPARE(read.Kind, notice.Kind);
        QCOMPARE(read.Locale.Lang, QByteArray(notice.Lang));
    }
};

QTEST_GUILESS_MAIN(TestAnnouncedLocale)
#include "TestAnnouncedLocale.moc"
