#include "Executable.h"

#include <QFile>

#include <unistd.h>

#include <climits>

QString ExecutablePath(const char *argv0)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length > 0)
        return QFile::decodeName(QByteArray(buffer, length));
    return QFile::decodeName(argv0 != nullptr ? argv0 : "");
}
