// The running executable's path.
#include "Executable.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace {

// The kernel names a file that has since been deleted or replaced by its old path with this
// after it: what a launcher's temporary copy, or a program updated while it runs, shows.
constexpr char GoneMark[] = " (deleted)";

// The path the running file had: the link's text is the file's path unless the file has gone
// from there. A name that really ends in the mark is still the running file.
QByteArray StartedPath(QByteArray link)
{
    struct stat running = {}, named = {};
    const bool same = stat("/proc/self/exe", &running) == 0 && stat(link.constData(), &named) == 0
                      && running.st_dev == named.st_dev && running.st_ino == named.st_ino;
    if (!same && link.endsWith(GoneMark))
        link.chop(qsizetype(sizeof GoneMark - 1));
    return link;
}

} // namespace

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
            return QFile::decodeName(StartedPath(QByteArray(buffer.data(), length)));
    }
    return QFile::decodeName(argv0 != nullptr ? argv0 : "");
}
