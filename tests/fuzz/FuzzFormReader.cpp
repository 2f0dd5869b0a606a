// libFuzzer target for the form-description reader: every input must end in a form or in one
// of the reader's errors with its exact message and a place inside the text, never a crash, a
// hang or a leak.
#include "FormReader.h"
#include "Unit1.h"

#include <QApplication>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QRegularExpression readerError(QRegularExpression::anchoredPattern(
        QStringLiteral("Invalid stream format|Class \\S+ not found|Property \\S+ does not exist"
                       "|Error reading \\S+\\.\\S+: Invalid property value")));
    const QByteArray description(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    TForm1 form(nullptr);
    try {
        ReadComponent(&form, description);
    } catch (const EReadError &e) {
        if (!readerError.match(e.Message()).hasMatch()) {
            std::fprintf(stderr, "unexpected reader message: %s\n", e.what());
            std::abort();
        }
        // A column may stand one past a line's end, where a missing token was looked for.
        const QStringList lines = QString::fromUtf8(description).split(QLatin1Char('\n'));
        const TTextPosition at = e.Position();
        const bool inside =
            at.Line >= 1 && at.Line <= lines.size() && at.Column >= 1 && at.Column <= lines[at.Line - 1].size() + 1;
        if (!inside && !(at == TTextPosition{} && e.Message() == QLatin1String("Invalid stream format"))) {
            std::fprintf(stderr, "reader error outside the text: %s at line %d, column %d\n", e.what(), at.Line,
                         at.Column);
            std::abort();
        }
    }
    return 0;
}
