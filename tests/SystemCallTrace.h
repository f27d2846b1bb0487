#pragma once

// The system calls of a program, as strace (Debian package strace) sees
// them: the tests prove with it what no file system shows afterwards, such
// as the mode a file is created with or what a save syncs. POSIX only.

#include <QFile>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One call as strace writes it, each descriptor followed by its path
// ("3</tmp/x/sys.ini>"): "openat", "AT_FDCWD</w>, \"/tmp/x/a\", O_RDONLY", "3</tmp/x/a>".
struct SystemCall
{
    QString name;
    QString arguments;
    QString result;

    // The first string argument (a path), joined to the folder of the
    // descriptor just before it when it is relative ("3</tmp/x>, \"a\"" is
    // "/tmp/x/a"), or a null string.
    QString path() const
    {
        const QRegularExpressionMatch quoted
            = QRegularExpression(QStringLiteral("(?:<([^>]*)>, )?\"([^\"]*)\"")).match(arguments);
        if (!quoted.hasMatch())
            return QString();
        const QString name = quoted.captured(2);
        return name.startsWith(u'/') || quoted.captured(1).isEmpty() ? name : quoted.captured(1) + u'/' + name;
    }
    // True when the call succeeded.
    bool succeeded() const { return !result.startsWith(u'-') && !result.startsWith(u'?'); }
};

struct SystemCallTrace
{
    QString unavailable;  // why strace could not run the program; empty when it ran
    int exitCode = -1;    // the program's; -1 when it did not end by itself
    QString errorOutput;  // the program's and strace's
    QList<SystemCall> calls;
};

// Runs program with arguments under strace, seeing the calls in set (a
// "trace=" list of strace) that its main thread makes, in their order.
inline SystemCallTrace traceSystemCalls(const QString &program, const QStringList &arguments, const QString &set)
{
    SystemCallTrace trace;
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QTemporaryDir scratch;
    if (strace.isEmpty() || !scratch.isValid()) {
        trace.unavailable = QStringLiteral("strace is not installed");
        return trace;
    }
    const QString log = scratch.filePath(QStringLiteral("calls"));
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LeakSanitizer stops the program to look for leaks, which a traced program cannot do.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       sanitizer.isEmpty() ? QStringLiteral("detect_leaks=0") : sanitizer + QStringLiteral(":detect_leaks=0"));
    process.setProcessEnvironment(environment);
    // -y: each descriptor with its path; -s 0: no bytes of what is written.
    const QStringList options{QStringLiteral("-y"), QStringLiteral("-qq"), QStringLiteral("-s"), QStringLiteral("0"),
                              QStringLiteral("-o"), log, QStringLiteral("-e"), QStringLiteral("trace=") + set};
    process.start(strace, options + QStringList{program} + arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        trace.errorOutput = QStringLiteral("the program did not end within two minutes");
        return trace;
    }
    trace.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    trace.errorOutput = QString::fromLocal8Bit(process.readAllStandardError());
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0) {
        trace.unavailable = QStringLiteral("strace cannot trace here: ") + trace.errorOutput.trimmed();
        return trace;
    }
    // "name(arguments) = result"
    const QRegularExpression line(QStringLiteral("^(\\w+)\\((.*)\\)\\s+=\\s+(.*)$"));
    for (const QByteArray &text : file.readAll().split('\n')) {
        const QRegularExpressionMatch call = line.match(QString::fromLocal8Bit(text));
        if (call.hasMatch())
            trace.calls.append(SystemCall{call.captured(1), call.captured(2), call.captured(3)});
    }
    return trace;
}
