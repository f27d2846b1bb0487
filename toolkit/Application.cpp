#include "toolkit/Application.h"

#include "toolkit/StartFailure.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>

#ifdef __GLIBC__
#include <malloc.h>
#endif

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    SetExeName(QCoreApplication::applicationFilePath());
}

void TApplication::SetExeName(QString exeName)
{
    m_exeName = std::move(exeName);
    setApplicationName(Title());
}

QString ApplicationTitle(const QString &exePath)
{
    QString name = QFileInfo(exePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

namespace {

// The handlers the start stands in front of.
std::terminate_handler &previousTerminate()
{
    static std::terminate_handler handler = nullptr;
    return handler;
}
QtMessageHandler &previousMessageHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// A std::bad_alloc that no catch can take during the start, in a thread of
// Qt's or out of a function of Qt's that may not throw, is a start without
// the memory it needs: it ends as main's catch would. Any other end stays an abort.
[[noreturn]] void endStartWithoutMemory() noexcept
{
    try {
        if (const std::exception_ptr exception = std::current_exception())
            std::rethrow_exception(exception);
    } catch (const std::bad_alloc &) {
        EndFailedStart("out of memory");
    } catch (...) {
    }
    if (previousTerminate())
        previousTerminate()();
    std::abort();
}

// A fatal error of Qt's during the start (its platform plugin that cannot be
// loaded) ends with its first line, where Qt would abort.
void endStartOnFatal(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        previousMessageHandler()(type, context, message);
        return;
    }
    EndFailedStart(message.section(QLatin1Char('\n'), 0, 0).toLocal8Bit().constData());
}

// While it lives, the start ends as endStartWithoutMemory and endStartOnFatal say.
class StartWatch final
{
public:
    StartWatch()
    {
        previousTerminate() = std::set_terminate(endStartWithoutMemory);
        previousMessageHandler() = qInstallMessageHandler(endStartOnFatal);
    }
    ~StartWatch()
    {
        qInstallMessageHandler(previousMessageHandler());
        std::set_terminate(previousTerminate());
    }
    StartWatch(const StartWatch &) = delete;
    StartWatch &operator=(const StartWatch &) = delete;
};

// Ends the start for the exception being handled, with its line and
// EXIT_FAILURE. Only the start can end here, when no thread can be had or
// the window cannot be built (every handler shows its own errors): with no
// window to show a box in, the program ends.
[[noreturn]] void endStart() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        EndFailedStart("out of memory");
    } catch (const std::exception &e) {
        EndFailedStart(e.what());
    } catch (...) {
        EndFailedStart("the start failed");
    }
}

} // namespace

int RunApplication(int argc, char **argv, const std::function<std::unique_ptr<QWidget>()> &makeWindow,
                   void (*tryThread)())
{
    // The program has no command line: Qt hears only the program's name, so
    // none of its options (-platform, -reverse, -qwindowtitle, -stylesheet,
    // -session, ...) applies. Its environment variables still do.
    int qtArgc = std::min(argc, 1);
    // Made outside the try: a start that fails ends in its catch, before the
    // application object or a window that Qt may have left half-made meets its destructor.
    std::optional<StartWatch> start;
    std::optional<ThreadFailureWatch> threads;
    std::optional<TApplication> application;
    std::unique_ptr<QWidget> window;
#ifdef __GLIBC__
    // Each thread of Qt's would reserve 64 MB of address space for a heap of
    // its own: one heap for all keeps what the start needs what it takes, and
    // an address-space limit a bound that more room never breaks again.
    mallopt(M_ARENA_MAX, 1);
#endif
    try {
        start.emplace();
        RequireThreads(tryThread);
        threads.emplace();
        application.emplace(qtArgc, argv);
        window = makeWindow();
        window->show();
    } catch (...) {
        endStart();
    }
    threads.reset(); // the window is up
    start.reset();
    return application->exec();
}
