// libFuzzer target for the form-description reader: every input must end in a form or in one
// of the reader's errors with its exact message, never a crash, a hang or a leak.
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
    static const QRegularExpression readerError(QRegularExpression::anchoredPattern(QStringLiteral(
        "Invalid stream format|Class \\S+ not found|Property \\S+ does not exist"
        "|Error reading \\S+\\.\\S+: Invalid property value")));
    TForm1 form(nullptr);
    try {
        ReadComponent(&form, QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    } catch (const EReadError &e) {
        if (!readerError.match(e.Message()).hasMatch()) {
            std::fprintf(stderr, "unexpected reader message: %s\n", e.what());
            std::abort();
        }
    }
    return 0;
}
