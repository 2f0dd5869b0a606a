// The application's title, taken from the name of the file the process runs.
#include "Title.h"

#include <QList>

#include <cwctype>
#include <locale.h>

String TitleFromExeName(const QString &path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size() : name.indexOf(QLatin1Char('.')));
    // The C library's rule under the user's character locale, one character for one: the
    // toolkit's Unicode mapping would turn 'İ' into two characters and ignore the Turkish 'I'.
    // An unusable locale leaves the C library in "C", as it would leave the program.
    locale_t ctype = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (ctype == nullptr)
        ctype = newlocale(LC_CTYPE_MASK, "C", nullptr);
    QList<uint> characters = name.toUcs4();
    for (qsizetype i = 1; i < characters.size(); ++i)
        characters[i] = uint(towlower_l(wint_t(characters[i]), ctype));
    freelocale(ctype);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), characters.size());
}
