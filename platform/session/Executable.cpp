// The running executable's path.
#include "Executable.h"

#include <QFile>

#include <unistd.h>

#include <climits>
#include <vector>

QString ExecutablePath(const char *argv0)
{
    // readlink fills the buffer without saying that it cut the path short: a result that fills
    // it is read again into a larger one. A path can be longer than PATH_MAX (reached through
    // relative steps), not longer than the kernel's page that it is built in.
    for (size_t size = PATH_MAX; size <= 16 * size_t(PATH_MAX); size *= 2) {
        std::vector<char> buffer(size);
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), size);
        if (length <= 0)
            break;
        if (size_t(length) < size)
            return QFile::decodeName(QByteArray(buffer.data(), length));
    }
    return QFile::decodeName(argv0 != nullptr ? argv0 : "");
}
