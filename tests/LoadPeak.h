#pragma once

// The peak memory of a load of a layout file, measured in a child process:
// the unit tests bound it and the benchmark reports it.

#include "ini/IniFile.h"
#include "tests/ProcessHelpers.h"

#include <QFile>
#include <QString>

#include <cstring>

#include <malloc.h>
#include <unistd.h>

namespace LoadPeak {

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM"), or -1.
inline long statusKilobytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field) && line.size() > qsizetype(std::strlen(field)) && line[qsizetype(std::strlen(field))] == ':')
            return line.mid(qsizetype(std::strlen(field)) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The peak memory that a load of the layout file at path takes beyond what the process held
// before it, measured in a child process: bytes is -1 when it cannot be measured here, and
// failure says how the child failed, the load's own error among it.
struct Peak
{
    qint64 bytes = -1;
    QString failure;
};

inline Peak peakOfLoad(const QString &path)
{
    int result[2];
    if (::pipe(result) != 0)
        return {-1, QStringLiteral("no pipe for the child's result")};
    ChildProcess load(QStringLiteral("loading %1 to measure its peak memory").arg(path), [&] {
        ::close(result[0]);
        ::malloc_trim(0); // memory the process freed before goes back, so that the load cannot reuse it unseen
        QFile reset(QStringLiteral("/proc/self/clear_refs")); // "5" starts the peak afresh
        const long before = statusKilobytes("VmRSS");
        qint64 peak = -1;
        if (reset.open(QIODevice::WriteOnly) && reset.write("5") == 1) {
            reset.close();
            TIniFile ini(path);
            (void)ini.ReadInteger(u"sys", u"count", 0);
            (void)ini.ReadString(u"PC1", u"caption", QString());
            peak = qint64(statusKilobytes("VmHWM") - before) * 1024;
        }
        (void)!::write(result[1], &peak, sizeof peak);
        return QString();
    });
    ::close(result[1]);
    qint64 peak = -1;
    if (::read(result[0], &peak, sizeof peak) != qint64(sizeof peak))
        peak = -1;
    ::close(result[0]);
    Peak measured{peak, load.outcome()};
    if (!measured.failure.isEmpty())
        measured.bytes = -1;
    return measured;
}

} // namespace LoadPeak
