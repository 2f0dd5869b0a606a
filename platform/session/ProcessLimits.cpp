// What the process needs of the system to start, checked before the toolkit starts.
#include "ProcessLimits.h"

#include <QtGlobal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr rlim_t MiB = 1024 * 1024;

// Measured with descriptors 0 to 2 open: the window and its box came at `ulimit -n 10` and not
// at 9 (fontconfig, the compose plugin, then X's shared memory failed, and the window waited on
// the server for good); each bus connection takes one more, and the box's drawing one.
constexpr rlim_t FreeDescriptorsNeeded = 12;

// Measured: 77 MiB mapped when the program's code starts; the window and its box came at
// `ulimit -v` 100 MiB and not at 99 (fontconfig ran out). A thread's stack (8 MiB) more leaves
// room for what a session adds.
constexpr size_t AddressSpaceNeeded = 32 * MiB;

// Measured: the start and a press ran at `ulimit -s 96` and not at 88 (fontconfig, parsing its
// files, overran the stack); how deep that goes depends on the system's fontconfig files, so the
// need leaves room for more of them.
constexpr rlim_t StackNeeded = 256 * 1024;

// Whether size bytes of address space can still be had. Reserved, never touched: only a limit
// on the address space (or a full one) makes it fail.
bool AddressSpaceFree(size_t size)
{
    void *reserved = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return false;
    munmap(reserved, size);
    return true;
}

QString OutOfMemory()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return QStringLiteral("cannot start: out of memory (the address space is limited to %1 MiB)")
            .arg(limit.rlim_cur / MiB);
    return QStringLiteral("cannot start: out of memory");
}

std::optional<QString> DescriptorShortage()
{
    rlimit limit{};
    // A limit in the thousands, the usual, leaves nothing to count.
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= 1024)
        return std::nullopt;
    rlim_t open = 0;
    for (rlim_t fd = 0; fd < limit.rlim_cur; ++fd)
        if (fcntl(int(fd), F_GETFD) != -1)
            ++open;
    if (limit.rlim_cur - open >= FreeDescriptorsNeeded)
        return std::nullopt;
    rlimit raised = limit;
    raised.rlim_cur = qMin(limit.rlim_max, open + FreeDescriptorsNeeded);
    if (raised.rlim_cur - open >= FreeDescriptorsNeeded && setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return std::nullopt;
    return QStringLiteral("cannot start: too many open files (a limit of %1 leaves %2 free, %3 are needed)")
        .arg(limit.rlim_max)
        .arg(limit.rlim_max - open)
        .arg(FreeDescriptorsNeeded);
}

// The interface thread's stack grows up to the limit and no further: a deeper call is a fault,
// with nothing said.
std::optional<QString> StackShortage()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= StackNeeded)
        return std::nullopt;
    return QStringLiteral("cannot start: the stack is limited to %1 KiB (%2 KiB are needed)")
        .arg(limit.rlim_cur / 1024)
        .arg(StackNeeded / 1024);
}

} // namespace

std::optional<QString> ProcessLimitShortage()
{
    if (auto shortage = DescriptorShortage())
        return shortage;
    if (auto shortage = StackShortage())
        return shortage;
    if (!AddressSpaceFree(AddressSpaceNeeded))
        return OutOfMemory();
    return std::nullopt;
}

std::optional<QString> ProcessLimitFailure(const QString &toolkitMessage)
{
    if (!toolkitMessage.startsWith(QLatin1String("QThread::start: Thread creation error")))
        return std::nullopt;
    // The stack is what a thread needs first; with room for one, the limit is the number of them.
    rlimit stack{};
    const size_t stackSize =
        getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? size_t(stack.rlim_cur) : 8 * MiB;
    if (!AddressSpaceFree(stackSize))
        return OutOfMemory();
    return QStringLiteral("cannot start: too many threads (no new thread could be made)");
}
