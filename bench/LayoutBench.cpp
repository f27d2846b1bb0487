#include "bench/Bench.h"
#include "tests/LoadPeak.h"
#include "ini/IniFile.h"
#include "toolkit/Application.h"
#include "base/NameIndex.h"
#include "tests/NameIndexProbe.h"
#include "unit1/unit1.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>


// The layout file of 100,000 markers: our load (with the first paint of the
// board) and our save, against QSettings merely reading and writing the
// same 500,001 values. Then a load of sections whose names collide under an
// unkeyed hash against one of ordinary names, and the peak memory of a load
// of 100 MB of blank lines and of 100 MB of header lines of one name.
namespace {

constexpr int kMarkers = 100000;
constexpr int kRuns = 5;       // timed runs of each side, the median counts
constexpr double kLoadGoal = 0.20; // of QSettings' read
constexpr double kSaveGoal = 0.13; // of QSettings' write
constexpr int kFloodSections = 200000;
constexpr std::size_t kFloodPlaces = std::size_t(1) << 19; // the index's size for 200,000 names
constexpr std::size_t kFloodCorner = 4096;                 // the first places, where the chosen names fall
constexpr qint64 kBlankBytes = qint64(100) << 20;

// The layout file a save of a board of kMarkers markers writes, the markers
// spread over the map panel.
QByteArray layoutFile(QSize panel)
{
    QRandomGenerator random(7);
    QByteArray text = "[sys]\ncount=" + QByteArray::number(kMarkers) + '\n';
    text.reserve(kMarkers * 64);
    for (int n = 1; n <= kMarkers; ++n) {
        const QByteArray name = "PC" + QByteArray::number(n);
        text += '[' + name + "]\ncaption=" + name + "\nleft=" + QByteArray::number(random.bounded(panel.width() - 50))
            + "\ntop=" + QByteArray::number(random.bounded(panel.height() - 30)) + "\nwidth=50\nheight=30\n";
    }
    return text;
}

// Writes bytes to the file at path; false when that failed.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Reads every value a load reads through QSettings; returns a sum of them so
// that no read can be left out.
qint64 settingsRead(const QString &path)
{
    QSettings settings(path, QSettings::IniFormat);
    qint64 sum = settings.value(QStringLiteral("sys/count")).toInt();
    for (int n = 1; n <= kMarkers; ++n) {
        const QString section = QStringLiteral("PC") + QString::number(n) + QLatin1Char('/');
        sum += settings.value(section + QLatin1String("caption")).toString().size();
        sum += settings.value(section + QLatin1String("width")).toInt();
        sum += settings.value(section + QLatin1String("height")).toInt();
        sum += settings.value(section + QLatin1String("top")).toInt();
        sum += settings.value(section + QLatin1String("left")).toInt();
    }
    return sum;
}

// Writes the board's 500,001 values into a new file through QSettings.
void settingsWrite(const QString &path, TMarkerPanel &panel)
{
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(QStringLiteral("sys/count"), panel.ControlCount());
    for (int i = 0; i < panel.ControlCount(); ++i) {
        const TLabel &marker = panel.Controls(i);
        const QString section = marker.Name() + QLatin1Char('/');
        settings.setValue(section + QLatin1String("caption"), marker.Caption());
        settings.setValue(section + QLatin1String("left"), marker.Left());
        settings.setValue(section + QLatin1String("top"), marker.Top());
        settings.setValue(section + QLatin1String("width"), marker.Width());
        settings.setValue(section + QLatin1String("height"), marker.Height());
    }
    settings.sync();
    if (settings.status() != QSettings::NoError)
        std::fprintf(stderr, "QSettings could not write %s\n", qPrintable(path));
}

const bench::Section layout("layout", [] {
    QTemporaryDir dir;
    TApplication::instance()->SetExeName(dir.filePath(QStringLiteral("floormap")));
    QFile::copy(QStringLiteral(FLOORMAP_SOURCE_DIR "/assets/map.bmp"), dir.filePath(QStringLiteral("map.bmp")));
    const QByteArray bytes = layoutFile(QSize(505, 371)); // the map panel at the designed window size
    const QString path = dir.filePath(QStringLiteral("sys.ini"));
    if (!writeFile(path, bytes)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    // QSettings keeps files it has parsed: each of its reads gets a copy of its own.
    for (int run = 0; run < kRuns; ++run)
        writeFile(dir.filePath(QStringLiteral("read%1.ini").arg(run)), bytes);
    std::printf("layout file: %d markers, %.1f MB\n", kMarkers, double(bytes.size()) / 1e6);

    auto form = std::make_unique<TForm1>(); // its start-up loads the file once already
    if (form->Panel2->ControlCount() != kMarkers)
        std::fprintf(stderr, "the load made %d markers\n", form->Panel2->ControlCount());
    const double ourLoad = bench::medianSeconds(kRuns, [&] {
        form->SpeedButton1Click(nullptr);
        form->Panel2->grab();
    });
    int readRun = 0;
    qint64 sum = 0;
    const double theirLoad = bench::medianSeconds(kRuns, [&] {
        sum += settingsRead(dir.filePath(QStringLiteral("read%1.ini").arg(readRun++)));
    });
    if (sum == 0)
        std::fprintf(stderr, "QSettings read nothing\n");
    bench::report("layout: load 100,000 markers (+ first paint)", ourLoad, "QSettings read", theirLoad, kLoadGoal);

    const double ourSave = bench::medianSeconds(kRuns, [&] { form->SpeedButton2Click(nullptr); });
    if (QFile(path).size() != bytes.size())
        std::fprintf(stderr, "the save changed the file's size\n");
    int writeRun = 0;
    const double theirSave = bench::medianSeconds(kRuns, [&] {
        settingsWrite(dir.filePath(QStringLiteral("write%1.ini").arg(writeRun++)), *form->Panel2);
    });
    bench::report("layout: save 100,000 markers", ourSave, "QSettings write", theirSave, kSaveGoal);
});

// A file of 200,000 sections of one key, named by the given names.
QByteArray sectionsFile(const std::vector<std::string> &names)
{
    QByteArray text = "[sys]\ncount=0\n";
    for (const std::string &name : names)
        text += '[' + QByteArray::fromStdString(name) + "]\nk=1\n";
    return text;
}

// Names of 9 characters: the ordinary "N00000000" on, or the first whose hash
// without a key puts them all in the first places of the section index.
std::vector<std::string> sectionNames(bool colliding)
{
    std::vector<std::string> names;
    char name[16];
    for (std::uint32_t i = 0; names.size() < std::size_t(kFloodSections); ++i) {
        std::snprintf(name, sizeof name, "%c%08u", colliding ? 'C' : 'N', i);
        if (!colliding || NameIndexProbe::placeAmong(NameIndexProbe::unkeyedHashOf(name), kFloodPlaces) < kFloodCorner)
            names.emplace_back(name);
    }
    return names;
}


const bench::Section flood("layout-flood", [] {
    QTemporaryDir dir;
    const QString ordinary = dir.filePath(QStringLiteral("ordinary.ini"));
    const QString colliding = dir.filePath(QStringLiteral("colliding.ini"));
    const QByteArray ordinaryBytes = sectionsFile(sectionNames(false));
    const QByteArray collidingBytes = sectionsFile(sectionNames(true));
    if (!writeFile(ordinary, ordinaryBytes) || !writeFile(colliding, collidingBytes)
        || ordinaryBytes.size() != collidingBytes.size()) {
        std::fprintf(stderr, "cannot write the files of chosen section names\n");
        return;
    }
    // After the count, a section the file does not hold: finding that out indexes every section.
    const auto load = [](const QString &path) {
        return bench::medianSeconds(kRuns, [&] {
            TIniFile ini(path);
            (void)ini.ReadInteger(u"sys", u"count", 0);
            (void)ini.ReadInteger(u"PC1", u"k", 0);
        });
    };
    const double ordinaryLoad = load(ordinary);
    const double collidingLoad = load(colliding);
    bench::report("layout: load 200,000 colliding sections", collidingLoad, "200,000 ordinary", ordinaryLoad, 2.0);
});

// 100 MB of one line repeated.
QByteArray repeated(const QByteArray &line)
{
    QByteArray bytes;
    bytes.reserve(kBlankBytes + line.size());
    while (bytes.size() < kBlankBytes)
        bytes += line;
    return bytes;
}

const bench::Section memory("layout-memory", [] {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sys.ini"));
    // Blank lines, and the shape that costs a load the most: header lines that all give one name.
    const std::pair<const char *, QByteArray> shapes[] = {
        {"100 MB of blank lines", QByteArray(qsizetype(kBlankBytes), '\n')},
        {"100 MB of \"[]\" lines", repeated("[]\n")},
    };
    for (const auto &[what, bytes] : shapes) {
        if (!writeFile(path, bytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return;
        }
        const LoadPeak::Peak measured = LoadPeak::peakOfLoad(path);
        if (!measured.failure.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(measured.failure));
        const qint64 peak = measured.bytes;
        const qint64 bound = 3 * bytes.size() + (qint64(64) << 20);
        std::printf("layout: peak memory of a load of %s: %.1f MB  (goal <= %.1f MB) %s\n", what,
                    double(peak) / (1 << 20), double(bound) / (1 << 20), peak >= 0 && peak <= bound ? "ok" : "MISSED");
        std::fflush(stdout);
    }
});

} // namespace
