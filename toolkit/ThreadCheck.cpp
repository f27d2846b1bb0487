#include "toolkit/ThreadCheck.h"

#include "toolkit/StartFailure.h"

#include <QString>
#include <QtGlobal>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace {

constexpr char kNoThread[] = "cannot start a thread: ";

// The handler the watch stands in front of.
QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// The reason in a message of Qt's that it could not start a thread, empty for
// any other message: Linux says "QThread::start: Thread creation error
// (REASON)", Windows "QThread::start: Failed to create thread (REASON)",
// both as critical messages.
QString threadFailure(QtMsgType type, const QString &message)
{
    if (type != QtCriticalMsg && type != QtWarningMsg)
        return {};
    for (const auto prefix : {QLatin1String("QThread::start: Thread creation error"),
                              QLatin1String("QThread::start: Failed to create thread")}) {
        if (!message.startsWith(prefix))
            continue;
        QString reason = message.mid(prefix.size()).trimmed();
        if (reason.startsWith(QLatin1Char('(')) && reason.endsWith(QLatin1Char(')')))
            reason = reason.mid(1, reason.size() - 2);
        return reason.isEmpty() ? QStringLiteral("unknown error") : reason;
    }
    return {};
}

void watchThreads(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString reason = threadFailure(type, message);
    if (reason.isEmpty()) {
        previousHandler()(type, context, message);
        return;
    }
    // Inside Qt's start of its platform: no exception may cross it, and the
    // half-made application object is best left as it is.
    EndFailedStart((kNoThread + reason).toLocal8Bit().constData());
}

} // namespace

void JoinNewThread()
{
    std::thread([] {}).join();
}

void RequireThreads(void (*tryThread)())
{
    try {
        tryThread();
    } catch (const std::system_error &e) {
        throw std::runtime_error(kNoThread + std::string(e.what()));
    } catch (const std::bad_alloc &) {
        throw std::runtime_error(kNoThread + std::string("out of memory"));
    }
}

ThreadFailureWatch::ThreadFailureWatch()
{
    previousHandler() = qInstallMessageHandler(watchThreads);
}

ThreadFailureWatch::~ThreadFailureWatch()
{
    qInstallMessageHandler(previousHandler());
}
