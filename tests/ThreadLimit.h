#pragma once

// A thread limit for a child process of a test: from then on the process can
// start no thread and no process, as under "ulimit -u 1". The limit counts
// every task of the process's user and does not hold for root, so a process
// of root first becomes a user of its own (numeric ids need no account) and
// stays that user: only a child process that ends afterwards may take it.

#include <QtGlobal>

#ifdef Q_OS_UNIX // the limit is the POSIX process limit of the user
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

// Puts the calling process under the limit; false when that cannot be done.
inline bool LimitThreadsToThisOne()
{
    constexpr uid_t kThrowawayId = 4399; // no other process runs as this user
    if (::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(kThrowawayId) != 0 || ::setuid(kThrowawayId) != 0))
        return false;
    const rlimit one{1, 1};
    return ::setrlimit(RLIMIT_NPROC, &one) == 0;
}
#endif
