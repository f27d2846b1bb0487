// How the program's start ends when it fails: through RunApplication, the
// start main() runs, with window makers and thread starts that fail, and the
// program itself under address-space limits. Each start runs in a child
// process, as it would run the program; the test process has no application
// object of its own.

#include "tests/MemoryLimit.h"
#include "tests/ProcessHelpers.h"
#include "toolkit/Application.h"
#include "toolkit/Form.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

void noThreadResources()
{
    throw std::system_error(EAGAIN, std::generic_category());
}

void noThreadMemory()
{
    throw std::bad_alloc();
}

// A window whose show fails inside Qt, as QWidget::create does for want of
// memory; its destructor, which then would meet what Qt left half-made, tells that it ran.
class FailingShow final : public QWidget
{
public:
    ~FailingShow() override { std::fputs("the window was destroyed\n", stderr); }
    void setVisible(bool) override { throw std::bad_alloc(); }
};

// The window the row names, or its failure.
std::unique_ptr<QWidget> makeWindow(const QString &window)
{
    if (window == QLatin1String("no memory"))
        throw std::bad_alloc();
    if (window == QLatin1String("an error of two lines"))
        throw std::runtime_error("System Error.  Code: 12.\r\nCannot allocate memory");
    if (window == QLatin1String("no standard exception"))
        throw 12;
    if (window == QLatin1String("a fatal error of Qt's"))
        qFatal("This application failed to start because no Qt platform plugin could be initialized.\n\nAvailable platform plugins are: none.");
    if (window == QLatin1String("no memory in a thread of Qt's")) {
        std::unique_ptr<QThread> thread(QThread::create([] { throw std::bad_alloc(); }));
        thread->start();
        thread->wait();
        return nullptr; // the thread's failure ends the start first
    }
    if (window == QLatin1String("its show fails"))
        return std::make_unique<FailingShow>();
    auto shown = std::make_unique<QWidget>();
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit); // the window is up: the run ends
    return shown;
}

// One start of the program's address-space sweep: how it ended, or that it came up.
struct LimitedStart
{
    qint64 megabytes = 0;
    std::unique_ptr<ChildProcess> child;
    bool up = false;
    QString outcome;
};

// The executable in its own folder with the map beside it, as installed.
class ProgramFolder final
{
public:
    ProgramFolder()
    {
        m_exe = m_folder.filePath(QStringLiteral("floormap"));
        QFile::copy(QStringLiteral(FLOORMAP_EXE), m_exe);
        QFile::copy(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/map.bmp"), m_folder.filePath(QStringLiteral("map.bmp")));
        QDir(m_folder.path()).mkdir(QStringLiteral("runtime"));
        QFile::setPermissions(m_folder.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    bool ready() const { return QFile::exists(m_exe) && QFile::exists(m_folder.filePath(QStringLiteral("map.bmp"))); }

    // Starts the program under a limit of megabytes of address space, offscreen, with no session bus.
    std::unique_ptr<ChildProcess> start(qint64 megabytes) const
    {
        const QByteArray exe = QFile::encodeName(m_exe);
        const QByteArray runtime = QFile::encodeName(m_folder.filePath(QStringLiteral("runtime")));
        return std::make_unique<ChildProcess>(QStringLiteral("starting under %1 MB of address space").arg(megabytes), [=] {
            const rlimit limit{rlim_t(megabytes) << 20, rlim_t(megabytes) << 20};
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
            ::setenv("LC_ALL", "C", 1);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                return QStringLiteral("the limit could not be set");
            char *const argv[] = {const_cast<char *>(exe.constData()), nullptr};
            ::execv(exe.constData(), argv);
            return QStringLiteral("the program could not be started: ") + QString::fromLocal8Bit(std::strerror(errno));
        });
    }

private:
    QTemporaryDir m_folder;
    QString m_exe;
};

// Runs starts, a few at a time; a start still running when wait has passed came up, and is ended.
void runStarts(std::vector<LimitedStart> &starts, const ProgramFolder &program, std::chrono::milliseconds wait)
{
    constexpr std::size_t kAtOnce = 8;
    for (std::size_t first = 0; first < starts.size(); first += kAtOnce) {
        const std::size_t end = std::min(starts.size(), first + kAtOnce);
        for (std::size_t i = first; i < end; ++i)
            starts[i].child = program.start(starts[i].megabytes);
        const auto deadline = std::chrono::steady_clock::now() + wait;
        for (std::size_t i = first; i < end; ++i) {
            while (!starts[i].child->ended() && std::chrono::steady_clock::now() < deadline)
                QTest::qSleep(20);
            starts[i].up = !starts[i].child->ended();
            if (starts[i].up)
                starts[i].child->kill();
            else
                starts[i].outcome = starts[i].child->outcome();
            starts[i].child.reset();
        }
    }
}

// What is wrong with a start that did not come up, empty when it ended as a
// failed start must: status 1 and, last on standard error, one line "floormap: ...".
QString wrongEnd(const LimitedStart &start)
{
    static const QRegularExpression failed(QStringLiteral("^the child process .* exited with status 1; its stderr:\n"));
    const QRegularExpressionMatch match = failed.match(start.outcome);
    if (start.outcome.isEmpty())
        return QStringLiteral("%1 MB: the program ended with status 0 without a window").arg(start.megabytes);
    if (!match.hasMatch())
        return start.outcome.right(600);
    const QStringList lines = start.outcome.mid(match.capturedEnd()).split(QLatin1Char('\n'));
    if (!lines.last().startsWith(QLatin1String("floormap: ")) || lines.filter(QRegularExpression(QStringLiteral("^floormap: "))).size() != 1
        || start.outcome.contains(QLatin1String("terminate called")))
        return start.outcome.right(600);
    return QString();
}

// True when the dynamic loader could not map the program's libraries under the limit: nothing of the program ran.
bool loaderRefused(const QString &outcome)
{
    return outcome.contains(QLatin1String("exited with status 127")) && outcome.contains(QLatin1String("error while loading shared libraries"));
}

} // namespace

class TestStart : public QObject
{
    Q_OBJECT

private slots:
    // Every failure of the start ends the program with status 1 and one line
    // on standard error, never an abort and never status 0: a thread that
    // cannot be had, for want of resources or of memory; a window that
    // cannot be made, for want of memory or another error (a message of two
    // lines in one), or an exception of no standard kind; a fatal error of
    // Qt's; a std::bad_alloc in a thread of Qt's that no catch can take; a
    // show that fails inside Qt, whose window is then left alone. A window
    // that comes up runs to the end of its loop with status 0.
    void failedStart_data()
    {
        QTest::addColumn<int>("thread");
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("line");
        enum { starts, noResources, noMemory };
        QTest::newRow("window shown") << int(starts) << "shown" << "";
        QTest::newRow("no thread: resources") << int(noResources) << "shown" << "floormap: cannot start a thread: Resource temporarily unavailable";
        QTest::newRow("no thread: memory") << int(noMemory) << "shown" << "floormap: cannot start a thread: out of memory";
        QTest::newRow("window: no memory") << int(starts) << "no memory" << "floormap: out of memory";
        QTest::newRow("window: two lines") << int(starts) << "an error of two lines" << "floormap: System Error.  Code: 12. Cannot allocate memory";
        QTest::newRow("window: no standard exception") << int(starts) << "no standard exception" << "floormap: the start failed";
        QTest::newRow("window: fatal error of Qt's") << int(starts) << "a fatal error of Qt's"
                                                      << "floormap: This application failed to start because no Qt platform plugin could be initialized.";
        QTest::newRow("window: no memory in a thread of Qt's") << int(starts) << "no memory in a thread of Qt's" << "floormap: out of memory";
        QTest::newRow("window: its show fails") << int(starts) << "its show fails" << "floormap: out of memory";
    }

    void failedStart()
    {
        QFETCH(int, thread);
        QFETCH(QString, window);
        QFETCH(QString, line);
        void (*const tryThread)() = thread == 0 ? JoinNewThread : thread == 1 ? noThreadResources : noThreadMemory;
        const QString doing = QStringLiteral("starting");
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString outcome = inChild(doing, [&] {
            ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()).constData(), 1);
            // The test's own handler of the signal is no part of the program.
            std::signal(SIGABRT, SIG_DFL);
            char name[] = "floormap";
            char *argv[] = {name, nullptr};
            std::fflush(stderr);
            ::_exit(RunApplication(1, argv, [&] { return makeWindow(window); }, tryThread));
            return QString();
        });
        QCOMPARE(outcome, line.isEmpty() ? QString() : QStringLiteral("the child process %1 exited with status 1; its stderr:\n%2").arg(doing, line));
    }

    // A window whose construction fails for want of memory is destroyed while
    // memory is still short: its destructor must not need any, or the start
    // ends in std::terminate instead of its line. A form with controls,
    // destroyed under a memory limit with no room left, in a child process.
    void formDestroyedWithoutMemory()
    {
#if FLOORMAP_ASAN
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#endif
        const QString outcome = inChild(QStringLiteral("destroying a form under a memory limit"), [] {
            std::signal(SIGABRT, SIG_DFL);
            int argc = 1;
            char name[] = "floormap";
            char *argv[] = {name, nullptr};
            QApplication application(argc, argv);
            auto form = std::make_unique<TForm>();
            // A list of that many controls is larger than what the heap has free.
            for (int i = 0; i < 20000; ++i)
                new QWidget(form.get());
            [&]() noexcept {
                const MemoryLimit limit(0, 0);
                form.reset();
            }();
            return QString();
        });
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    }

    // Under any address-space limit the program either comes up or ends
    // with status 1 and its one line, never by a signal, "terminate called"
    // or status 0 without a window: a limit of every megabyte from the
    // lowest that the dynamic loader takes to well above the lowest that
    // opens the window, where the start runs out at one allocation after another.
    void startUnderMemoryLimits()
    {
#if FLOORMAP_ASAN
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#endif
        using namespace std::chrono_literals;
        const ProgramFolder program;
        QVERIFY(program.ready());
        // The lowest limit that the loader takes, by bisection: a start it refuses ends at once.
        qint64 low = 16, high = 1024;
        while (high - low > 1) {
            const qint64 middle = (low + high) / 2;
            std::vector<LimitedStart> probe(1);
            probe[0].megabytes = middle;
            runStarts(probe, program, 1s);
            (!probe[0].up && loaderRefused(probe[0].outcome) ? low : high) = middle;
        }
        QVERIFY2(high < 1024, "the program did not start under 1 GB of address space");
        std::vector<LimitedStart> starts;
        for (qint64 megabytes = high; megabytes < high + 48; ++megabytes)
            starts.push_back({megabytes, nullptr, false, QString()});
        runStarts(starts, program, 4s);
        QStringList wrong;
        int up = 0, failed = 0;
        for (const LimitedStart &start : starts) {
            if (start.up)
                ++up;
            else if (loaderRefused(start.outcome))
                continue;
            else if (const QString why = wrongEnd(start); !why.isEmpty())
                wrong << why;
            else
                ++failed;
        }
        qInfo("%lld to %lld MB: %d starts failed, %d came up", high, high + 47, failed, up);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("\n----\n"))));
        // The sweep reaches both sides: starts that ran out and windows that came up.
        QVERIFY2(failed > 0 && up > 0, qPrintable(QStringLiteral("%1 starts failed, %2 came up").arg(failed).arg(up)));
    }
};

QTEST_APPLESS_MAIN(TestStart)
#include "tst_start.moc"
