#pragma once

// A memory limit for a child process of a test: the address space it may
// still take, with the heap's own free room taken too, so that an allocation
// larger than what is left fails however the heap was used before.

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

// FLOORMAP_ASAN is 1 in a build with AddressSanitizer, which reserves far
// more address space than such a limit can leave.
#if defined(__SANITIZE_ADDRESS__)
#define FLOORMAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLOORMAP_ASAN 1
#endif
#endif
#ifndef FLOORMAP_ASAN
#define FLOORMAP_ASAN 0
#endif

#ifdef Q_OS_UNIX // the limit is the POSIX address-space limit of the process
class MemoryLimit final
{
public:
    // Leaves room more bytes of address space, and spare bytes of the heap for small blocks.
    MemoryLimit(qint64 room, qint64 spare = qint64(256) << 10)
    {
        m_taken.reserve(200000);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = rlim_t(AddressSpaceBytes() + room);
        ::setrlimit(RLIMIT_AS, &limit);
        while (m_taken.size() < m_taken.capacity())
            if (void *block = std::malloc(kBlock))
                m_taken.push_back(block);
            else
                break;
        for (qint64 freed = 0; freed < spare && !m_taken.empty(); freed += kBlock) {
            std::free(m_taken.back());
            m_taken.pop_back();
        }
    }
    // Gives the memory back and lifts the limit.
    ~MemoryLimit()
    {
        for (void *block : m_taken)
            std::free(block);
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = RLIM_INFINITY;
        ::setrlimit(RLIMIT_AS, &limit);
    }
    MemoryLimit(const MemoryLimit &) = delete;
    MemoryLimit &operator=(const MemoryLimit &) = delete;

    // The address space the process takes now, in bytes (VmSize).
    static qint64 AddressSpaceBytes()
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmSize:"))
                return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
        return 0;
    }

private:
    static constexpr qint64 kBlock = 64 * 1024;
    std::vector<void *> m_taken;
};
#endif
