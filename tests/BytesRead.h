#pragma once

// How many bytes the test process has read from files so far, by every read call.

#include <QByteArray>
#include <QFile>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

inline qint64 BytesReadSoFar()
{
#ifdef Q_OS_WIN
    IO_COUNTERS counters {};
    return GetProcessIoCounters(GetCurrentProcess(), &counters) ? qint64(counters.ReadTransferCount) : 0;
#else
    QFile io(QStringLiteral("/proc/self/io"));
    if (io.open(QIODevice::ReadOnly))
        for (const QByteArray &line : io.readAll().split('\n'))
            if (line.startsWith("rchar:"))
                return line.mid(6).trimmed().toLongLong();
    return 0;
#endif
}
