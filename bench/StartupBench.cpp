#include "bench/Bench.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <vector>

// Start-up: from process start to the first painted frame, floormap with a
// 650 x 405 map.bmp and a 50-marker sys.ini against a bare Qt window showing
// the same picture; and floormap with a map.bmp whose header claims more
// than its bytes hold (a sparse file of gigabytes) against that ordinary
// start. The programs compared are started in turn, many times, in one run.
namespace {

constexpr int kRuns = 25; // starts of each program, the median counts

// Copies the program named name from beside the benchmark into dir, with the sample map.bmp.
QString install(const QString &name, const QTemporaryDir &dir)
{
    const QString target = dir.path() + QLatin1Char('/') + name;
    QFile::copy(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name, target);
    QFile::copy(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/map.bmp"), dir.path() + QStringLiteral("/map.bmp"));
    return target;
}

// Writes the 50-marker sys.ini into dir.
void writeLayout(const QTemporaryDir &dir)
{
    QFile ini(dir.path() + QStringLiteral("/sys.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return;
    ini.write("[sys]\ncount=50\n");
    for (int n = 1; n <= 50; ++n)
        ini.write(QStringLiteral("[PC%1]\ncaption=PC%1\nleft=%2\ntop=%3\nwidth=50\nheight=30\n")
                      .arg(n).arg(10 + (n - 1) % 9 * 55).arg(10 + (n - 1) / 9 * 35).toUtf8());
}

// Replaces dir's map.bmp by a 1 x 1 picture of bits bits per pixel, claiming
// colors colour table entries and pixel data at offset, in a sparse file of
// size bytes that holds only the headers.
void writeSparseMap(const QTemporaryDir &dir, quint16 bits, quint32 colors, quint32 offset, qint64 size)
{
    QByteArray head(54, '\0');
    auto *p = reinterpret_cast<uchar *>(head.data());
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(offset, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(1, p + 18);
    qToLittleEndian<qint32>(1, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(bits, p + 28);
    qToLittleEndian<quint32>(colors, p + 46);
    QFile map(dir.path() + QStringLiteral("/map.bmp"));
    if (!map.open(QIODevice::WriteOnly | QIODevice::Truncate) || map.write(head) != head.size() || !map.resize(size))
        std::fprintf(stderr, "cannot write the sparse map.bmp\n");
}

// The wall time of one run of program, in seconds, or a failure message on stderr.
double runOnce(const QString &program)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        std::fprintf(stderr, "%s did not end well\n", qPrintable(program));
    return double(timer.nsecsElapsed()) / 1e9;
}

// The median start-up times of ours and theirs, started in turn.
std::pair<double, double> sideBySide(const QString &ours, const QString &theirs)
{
    runOnce(ours); // warm the caches of both alike
    runOnce(theirs);
    std::vector<double> ourTimes, theirTimes;
    for (int i = 0; i < kRuns; ++i) {
        ourTimes.push_back(runOnce(ours));
        theirTimes.push_back(runOnce(theirs));
    }
    std::sort(ourTimes.begin(), ourTimes.end());
    std::sort(theirTimes.begin(), theirTimes.end());
    return {ourTimes[ourTimes.size() / 2], theirTimes[theirTimes.size() / 2]};
}

const bench::Section startup("startup", [] {
    QTemporaryDir ours;
    QTemporaryDir bare;
    const QString floormap = install(QStringLiteral("startup_floormap"), ours);
    const QString plain = install(QStringLiteral("startup_bare"), bare);
    writeLayout(ours);
    const auto [ourTime, bareTime] = sideBySide(floormap, plain);
    bench::report("start-up to first frame", ourTime, "bare Qt window", bareTime, 1.2);
});

const bench::Section sparseMap("startup-sparse", [] {
    QTemporaryDir ordinary;
    const QString plain = install(QStringLiteral("startup_floormap"), ordinary);
    writeLayout(ordinary);

    // 2^32 - 1 colour table entries of 4 bytes each fill 16 GiB; the file holds them and the pixels.
    QTemporaryDir colors;
    const QString manyColors = install(QStringLiteral("startup_floormap"), colors);
    writeLayout(colors);
    writeSparseMap(colors, 8, 0xFFFFFFFFu, 54, qint64(17) << 30);
    const auto [colorsTime, plainTime] = sideBySide(manyColors, plain);
    bench::report("start-up, map claims 2^32 colours (17 GiB)", colorsTime, "ordinary start", plainTime, 1.2);

    // Pixel data at 3.75 GiB, in a file that ends right after them.
    QTemporaryDir offset;
    const QString farPixels = install(QStringLiteral("startup_floormap"), offset);
    writeLayout(offset);
    writeSparseMap(offset, 24, 0, 0xF0000000u, qint64(0xF0000000u) + 4);
    const auto [offsetTime, plainTime2] = sideBySide(farPixels, plain);
    bench::report("start-up, pixels at 0xF0000000 (3.75 GiB)", offsetTime, "ordinary start", plainTime2, 1.2);
});

} // namespace
