#include "bench/Bench.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// Start-up: from process start to the first painted frame, floormap with a
// 650 x 405 map.bmp and a 50-marker sys.ini against a bare Qt window showing
// the same picture. Both are started in turn, many times, in one run.
namespace {

// Copies the program named name from beside the benchmark into dir.
QString install(const QString &name, const QTemporaryDir &dir)
{
    const QString target = dir.path() + QLatin1Char('/') + name;
    QFile::copy(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name, target);
    QFile::copy(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/map.bmp"), dir.path() + QStringLiteral("/map.bmp"));
    return target;
}

// The wall time of one run of program, in seconds, or a failure message on stderr.
double runOnce(const QString &program)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        std::fprintf(stderr, "%s did not end well\n", qPrintable(program));
    return double(timer.nsecsElapsed()) / 1e9;
}

const bench::Section startup("startup", [] {
    QTemporaryDir ours;
    QTemporaryDir bare;
    const QString floormap = install(QStringLiteral("startup_floormap"), ours);
    const QString plain = install(QStringLiteral("startup_bare"), bare);
    QFile ini(ours.path() + QStringLiteral("/sys.ini"));
    if (ini.open(QIODevice::WriteOnly)) {
        ini.write("[sys]\ncount=50\n");
        for (int n = 1; n <= 50; ++n)
            ini.write(QStringLiteral("[PC%1]\ncaption=PC%1\nleft=%2\ntop=%3\nwidth=50\nheight=30\n")
                          .arg(n).arg(10 + (n - 1) % 9 * 55).arg(10 + (n - 1) / 9 * 35).toUtf8());
        ini.close();
    }
    runOnce(floormap); // warm the caches of both alike
    runOnce(plain);
    std::vector<double> ourTimes, bareTimes;
    for (int i = 0; i < 25; ++i) {
        ourTimes.push_back(runOnce(floormap));
        bareTimes.push_back(runOnce(plain));
    }
    std::sort(ourTimes.begin(), ourTimes.end());
    std::sort(bareTimes.begin(), bareTimes.end());
    bench::report("start-up to first frame", ourTimes[ourTimes.size() / 2], "bare Qt window",
                  bareTimes[bareTimes.size() / 2], 1.2);
});

} // namespace
