// What the process needs of the system to start: descriptors, address space, threads. Short of
// any, the toolkit and its libraries end in an abort, a hang or a misleading message; the start
// is refused instead with one line naming what ran out.
#pragma once

#include <QString>

#include <optional>

// Checked before the toolkit starts. A soft descriptor limit too low is raised towards the
// hard one first; the line says what is short when that is not enough.
std::optional<QString> ProcessLimitShortage();

// The line for a toolkit message that means a resource ran out (a thread that could not be
// made: waiting for it would hang the interface thread); nothing for any other message.
std::optional<QString> ProcessLimitFailure(const QString &toolkitMessage);
