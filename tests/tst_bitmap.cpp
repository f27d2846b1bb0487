#include "tests/BytesRead.h"
#include "tests/Room.h"
#include "tests/Fixture.h"
#include "tests/MemoryLimit.h"
#include "tests/SystemError.h"
#include "base/Bitmap.h"
#include "base/Errors.h"
#include "base/InputFile.h"
#include "toolkit/MarkerPanel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/ProcessHelpers.h"
#else
#include <psapi.h>
#endif

namespace {

// What reading a file ended in.
enum class Outcome { Picture, OpenError, ReadError, Invalid, OutOfMemory };

const QString kReadError = QStringLiteral("Stream read error");
const QString kInvalid = QStringLiteral("Bitmap image is not valid");

constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// The path and the bytes of a picture of tests/data/bmp/.
QString fixture(const QString &name)
{
    return dataPath(QStringLiteral("bmp/") + name);
}

QByteArray fixtureBytes(const QString &name)
{
    return dataBytes(QStringLiteral("bmp/") + name);
}

// The message of the error that a picture too large to create gives.
QString outOfMemoryMessage()
{
    return QStringLiteral("System Error.  Code: %1.\r\n%2")
        .arg(QString::number(SystemError::kNoMemory), SystemError::Text(SystemError::kNoMemory));
}

// A path as the program's messages show it, with the system's separators.
QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Runs read and sorts its result into an outcome, its message and its picture.
template <typename Read>
Outcome outcomeOf(Read read, QString &message, QImage &image)
{
    try {
        image = read();
        return Outcome::Picture;
    } catch (const EFOpenError &e) {
        message = e.message();
        return Outcome::OpenError;
    } catch (const EReadError &e) {
        message = e.message();
        return Outcome::ReadError;
    } catch (const EInvalidGraphic &e) {
        message = e.message();
        return Outcome::Invalid;
    } catch (const EOSError &e) {
        message = e.message();
        return Outcome::OutOfMemory;
    }
}

// The pixels of image, row after row from the top.
QList<QRgb> pixelsOf(const QImage &image)
{
    QList<QRgb> pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            pixels.append(image.pixel(x, y));
    return pixels;
}

// The picture of a fixture file, or a null picture when it cannot be read.
QImage decodedFixture(const QString &name)
{
    try {
        return ReadBitmapFile(fixture(name));
    } catch (const Exception &) {
        return {};
    }
}

// The colour of all-zero pixel bits in image: entry 0 of an indexed picture, else black.
QRgb zeroColor(const QImage &image)
{
    return image.colorCount() > 0 ? image.color(0) : kBlack;
}

// A Mono picture of the given rows of indices ('0' or '1') under table.
QImage monoPicture(const QStringList &rows, const QList<QRgb> &table)
{
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_Mono);
    image.setColorTable(table);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rows[y][x] == u'1' ? 1 : 0);
    return image;
}

// An Indexed8 picture of the given rows of indices under table.
QImage indexedPicture(const QList<QList<int>> &rows, const QList<QRgb> &table)
{
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_Indexed8);
    image.setColorTable(table);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = uchar(rows[y][x]); // also indices beyond the table
    return image;
}

// An RGB32 picture of the given rows of colours.
QImage rgbPicture(const QList<QList<QRgb>> &rows)
{
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, rows[y][x]);
    return image;
}

// The file and information headers of an uncompressed bitmap without a colour table.
QByteArray bitmapHead(qint32 width, qint32 height, quint16 bits)
{
    QByteArray head(54, '\0');
    auto *p = reinterpret_cast<uchar *>(head.data());
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<quint32>(54, p + 10);
    qToLittleEndian<quint32>(40, p + 14);
    qToLittleEndian<qint32>(width, p + 18);
    qToLittleEndian<qint32>(height, p + 22);
    qToLittleEndian<quint16>(1, p + 26);
    qToLittleEndian<quint16>(bits, p + 28);
    return head;
}

// The most memory the process has held so far, in kilobytes.
long peakKilobytes()
{
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS counters {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return long(counters.PeakWorkingSetSize / 1024);
#else
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#endif
}

// Bytes to write at an offset of a file.
struct Piece
{
    qint64 offset = 0;
    QByteArray bytes;
};

// Makes the file at path of size bytes, holding pieces and nothing else: a
// sparse file, holding no blocks outside the pieces.
bool makeSparseFile(const QString &path, const QList<Piece> &pieces, qint64 size)
{
#ifdef Q_OS_WIN
    const HANDLE file = CreateFileW(QDir::toNativeSeparators(path).toStdWString().c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    bool made = DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
    for (const Piece &piece : pieces) {
        LARGE_INTEGER at {};
        at.QuadPart = piece.offset;
        made = made && SetFilePointerEx(file, at, nullptr, FILE_BEGIN)
               && WriteFile(file, piece.bytes.constData(), DWORD(piece.bytes.size()), &done, nullptr)
               && done == DWORD(piece.bytes.size());
    }
    LARGE_INTEGER end {};
    end.QuadPart = size;
    made = made && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    return CloseHandle(file) && made;
#else
    QFile file(path);
    bool made = file.open(QIODevice::WriteOnly);
    for (const Piece &piece : pieces)
        made = made && file.seek(piece.offset) && file.write(piece.bytes) == piece.bytes.size();
    return made && file.resize(size);
#endif
}


#ifdef Q_OS_UNIX // /proc
// A sleeping process whose environment strings, each ended by its NUL, are
// bytes (which end in a NUL), so that /proc/PID/environ, a file of size 0,
// holds them once the process has laid them down; -1 when it cannot start.
pid_t sleeperWithEnvironment(const QByteArray &bytes)
{
    QList<QByteArray> strings = bytes.chopped(1).split('\0');
    std::vector<char *> environment;
    for (QByteArray &string : strings)
        environment.push_back(string.data());
    environment.push_back(nullptr);
    char sleep[] = "sleep";
    char seconds[] = "60";
    char *arguments[] = {sleep, seconds, nullptr};
    pid_t sleeper = -1;
    return ::posix_spawn(&sleeper, "/bin/sleep", nullptr, nullptr, arguments, environment.data()) == 0 ? sleeper : -1;
}
#endif

// True when every opaque pixel of drawn shows at its place in the panel, from (1, 1) on.
bool opaquePixelsShown(TMarkerPanel &panel, const QImage &drawn)
{
    const QImage shown = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int compared = 0;
    for (int y = 0; y < std::min(drawn.height(), shown.height() - 2); y += 7)
        for (int x = 0; x < std::min(drawn.width(), shown.width() - 2); x += 5) {
            const QRgb pixel = drawn.pixel(x, y);
            if (qAlpha(pixel) != 255)
                continue;
            if (shown.pixel(x + 1, y + 1) != pixel)
                return false;
            ++compared;
        }
    return compared > 100;
}

} // namespace

Q_DECLARE_METATYPE(Outcome)

// Our reader of "map.bmp" and the transparent picture drawn from it.
class TestBitmap final : public QObject
{
    Q_OBJECT

private slots:
    // Every kind of file and what reading it ends in.
    void outcome_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QSize>("size");

        const QString none;
        const QSize noSize;
        QTest::newRow("zero bytes") << "empty.bmp" << Outcome::Picture << none << QSize(0, 0);
        QTest::newRow("zero width") << "zero_width.bmp" << Outcome::Picture << none << QSize(0, 0);
        QTest::newRow("valid 24 bits") << "rgb24_3x2.bmp" << Outcome::Picture << none << QSize(3, 2);
        QTest::newRow("OS/2 core header") << "os2_core_4bit_3x2.bmp" << Outcome::Picture << none << QSize(3, 2);
        QTest::newRow("OS/2 2.x header") << "os2_v2_16_8bit_2x2.bmp" << Outcome::Picture << none << QSize(2, 2);
        QTest::newRow("top-down") << "top_down_rgb24_3x2.bmp" << Outcome::Picture << none << QSize(3, 2);
        QTest::newRow("pixel data cut short") << "cut_short_rgb24_3x3.bmp" << Outcome::Picture << none << QSize(3, 3);

        QTest::newRow("inside the file header") << "short_file_header.bmp" << Outcome::ReadError << kReadError << noSize;
        QTest::newRow("before the header size") << "no_header_size.bmp" << Outcome::ReadError << kReadError << noSize;
        QTest::newRow("inside the info header") << "truncated_info_header.bmp" << Outcome::ReadError << kReadError << noSize;
        QTest::newRow("inside the colour masks") << "truncated_masks.bmp" << Outcome::ReadError << kReadError << noSize;
        QTest::newRow("inside the colour table") << "truncated_color_table.bmp" << Outcome::ReadError << kReadError << noSize;
        QTest::newRow("inside the OS/2 colour table") << "truncated_core_color_table.bmp" << Outcome::ReadError << kReadError << noSize;
        QTest::newRow("colour table larger than the file") << "huge_colors_used.bmp" << Outcome::ReadError << kReadError << noSize;

        QTest::newRow("bad magic") << "bad_magic.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("two planes") << "planes_2.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("no plane in a core header") << "planes_0_core.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("header size 100") << "header_size_100.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("header size 8") << "header_size_8.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("2 bits") << "bits_2.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("0 bits") << "bits_0.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("JPEG compression") << "jpeg_compression.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("unknown compression") << "compression_99.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("RLE8 with 4 bits") << "rle8_with_4_bits.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("RLE4 with 8 bits") << "rle4_with_8_bits.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("top-down RLE8") << "top_down_rle8.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("negative width") << "negative_width.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("bit fields with 24 bits") << "bitfields_24_bits.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("mask with a hole") << "noncontiguous_mask.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("mask beyond the pixel") << "mask_beyond_16_bits.bmp" << Outcome::Invalid << kInvalid << noSize;
        QTest::newRow("OS/2 Huffman") << "os2_huffman.bmp" << Outcome::Invalid << kInvalid << noSize;

        QTest::newRow("too large") << "too_large_100000x100000.bmp" << Outcome::OutOfMemory << outOfMemoryMessage() << noSize;
        QTest::newRow("most negative height") << "too_large_top_down_min_height.bmp" << Outcome::OutOfMemory << outOfMemoryMessage() << noSize;
    }

    void outcome()
    {
        QFETCH(QString, file);
        QFETCH(Outcome, outcome);
        QFETCH(QString, message);
        QFETCH(QSize, size);

        QVERIFY2(QFile::exists(fixture(file)), qPrintable(file));
        QString fromFileMessage;
        QImage fromFile;
        QCOMPARE(outcomeOf([&] { return ReadBitmapFile(fixture(file)); }, fromFileMessage, fromFile), outcome);
        QCOMPARE(fromFileMessage, message);

        // The bytes decode alike.
        QString fromBytesMessage;
        QImage fromBytes;
        const QByteArray bytes = fixtureBytes(file);
        QCOMPARE(outcomeOf([&] { return DecodeBitmap(bytes); }, fromBytesMessage, fromBytes), outcome);
        QCOMPARE(fromBytesMessage, message);
        if (outcome == Outcome::Picture) {
            QCOMPARE(fromFile.size(), size);
            QCOMPARE(fromFile.isNull(), size.isEmpty());
            QCOMPARE(fromFile, fromBytes);
        }
    }

    // Each depth, compression and header decodes to the exact pixels.
    void decode_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QRgb>>("pixels");

        const QRgb navy = qRgb(0, 0, 128);
        const QRgb zero6 = qRgb(10, 20, 30);
        const QRgb red = qRgb(255, 0, 0);
        const QRgb green = qRgb(0, 255, 0);
        const QRgb blue = qRgb(0, 0, 255);
        const QRgb brown = qRgb(128, 64, 32);
        const QRgb zeroRle = qRgb(9, 9, 9);
        const QList<QRgb> rgb3x2 = {qRgb(1, 2, 3), qRgb(250, 128, 0), blue, kWhite, qRgb(17, 34, 51), kBlack};
        const auto os2 = [](int i) { return qRgb(i * 16, 255 - i * 16, i); };

        QTest::newRow("1 bit, junk past the width") << "mono_5x3.bmp" << QImage::Format_Mono << QSize(5, 3)
            << QList<QRgb>{kWhite, navy, kWhite, navy, kWhite,
                           navy, kWhite, kWhite, navy, navy,
                           kWhite, kWhite, kWhite, kWhite, navy};
        QTest::newRow("4 bits, index beyond the table") << "indexed4_3x2.bmp" << QImage::Format_Indexed8 << QSize(3, 2)
            << QList<QRgb>{red, green, blue, kWhite, brown, kBlack};
        QTest::newRow("8 bits, index beyond the table") << "indexed8_3x2.bmp" << QImage::Format_Indexed8 << QSize(3, 2)
            << QList<QRgb>{zero6, red, green, blue, kBlack, brown};
        QTest::newRow("16 bits 5-5-5") << "rgb555_3x2.bmp" << QImage::Format_RGB32 << QSize(3, 2)
            << QList<QRgb>{red, green, blue, qRgb(8, 16, 25), kWhite, kBlack};
        QTest::newRow("16 bits 5-6-5 bit fields") << "bitfields565_3x2.bmp" << QImage::Format_RGB32 << QSize(3, 2)
            << QList<QRgb>{red, green, blue, qRgb(8, 4, 8), kWhite, qRgb(132, 130, 132)};
        QTest::newRow("16 bits 4-4-4 in a V4 header") << "v4_rgb444_2x1.bmp" << QImage::Format_RGB32 << QSize(2, 1)
            << QList<QRgb>{qRgb(255, 136, 17), kBlack};
        QTest::newRow("24 bits") << "rgb24_3x2.bmp" << QImage::Format_RGB32 << QSize(3, 2) << rgb3x2;
        QTest::newRow("32 bits, fourth byte unused") << "rgb32_3x2.bmp" << QImage::Format_RGB32 << QSize(3, 2) << rgb3x2;
        QTest::newRow("32 bits 10-10-10 in a V5 header") << "v5_bitfields1010102_3x2.bmp" << QImage::Format_RGB32 << QSize(3, 2)
            << QList<QRgb>{qRgb(255, 128, 0), green, blue, kWhite, kBlack, qRgb(1, 2, 3)};
        QTest::newRow("RLE8") << "rle8_5x4.bmp" << QImage::Format_Indexed8 << QSize(5, 4)
            << QList<QRgb>{green, green, green, green, green,
                           zeroRle, zeroRle, zeroRle, zeroRle, green,
                           zeroRle, blue, zeroRle, zeroRle, zeroRle,
                           red, red, red, green, blue};
        QTest::newRow("RLE8 of one-pixel deltas") << "rle8_deltas_5x4.bmp" << QImage::Format_Indexed8 << QSize(5, 4)
            << QList<QRgb>{zeroRle, zeroRle, zeroRle, zeroRle, red,
                           zeroRle, zeroRle, zeroRle, blue, zeroRle,
                           zeroRle, green, zeroRle, zeroRle, zeroRle,
                           red, zeroRle, zeroRle, zeroRle, zeroRle};
        QTest::newRow("RLE4") << "rle4_5x2.bmp" << QImage::Format_Indexed8 << QSize(5, 2)
            << QList<QRgb>{zeroRle, red, green, blue, zeroRle, red, green, red, blue, green};
        QTest::newRow("OS/2 core header, 3-byte colours") << "os2_core_4bit_3x2.bmp" << QImage::Format_Indexed8 << QSize(3, 2)
            << QList<QRgb>{os2(0), os2(1), os2(2), os2(15), os2(3), os2(4)};
        QTest::newRow("OS/2 2.x 16-byte header") << "os2_v2_16_8bit_2x2.bmp" << QImage::Format_Indexed8 << QSize(2, 2)
            << QList<QRgb>{qRgb(0, 0, 255), qRgb(255, 0, 0), qRgb(1, 0, 254), qRgb(2, 0, 253)};
        QTest::newRow("top-down") << "top_down_rgb24_3x2.bmp" << QImage::Format_RGB32 << QSize(3, 2) << rgb3x2;
        QTest::newRow("cut short inside a row") << "cut_short_rgb24_3x3.bmp" << QImage::Format_RGB32 << QSize(3, 3)
            << QList<QRgb>{kBlack, kBlack, kBlack,
                           qRgb(3, 2, 1), qRgb(0, 0, 4), kBlack,
                           qRgb(30, 20, 10), qRgb(60, 50, 40), qRgb(90, 80, 70)};
        QTest::newRow("cut short after a row") << "cut_short_indexed8_3x4.bmp" << QImage::Format_Indexed8 << QSize(3, 4)
            << QList<QRgb>{zero6, zero6, zero6, zero6, zero6, zero6, zero6, zero6, zero6, red, green, blue};
        QTest::newRow("offset past the end") << "offset_past_end_2x1.bmp" << QImage::Format_Indexed8 << QSize(2, 1)
            << QList<QRgb>{blue, kWhite};
        QTest::newRow("offset one byte before the end") << "offset_before_end_2x1.bmp" << QImage::Format_Indexed8 << QSize(2, 1)
            << QList<QRgb>{brown, zero6};
        QTest::newRow("offset at the end") << "offset_at_end_2x1.bmp" << QImage::Format_Indexed8 << QSize(2, 1)
            << QList<QRgb>{blue, kWhite};
        QTest::newRow("offset one byte past the end") << "offset_just_past_end_2x1.bmp" << QImage::Format_Indexed8 << QSize(2, 1)
            << QList<QRgb>{blue, kWhite};
        QTest::newRow("offset inside the table") << "offset_inside_table_2x1.bmp" << QImage::Format_Indexed8 << QSize(2, 1)
            << QList<QRgb>{blue, kWhite};
        QTest::newRow("offset after a gap") << "offset_after_gap_2x1.bmp" << QImage::Format_Indexed8 << QSize(2, 1)
            << QList<QRgb>{brown, red};
    }

    void decode()
    {
        QFETCH(QString, file);
        QFETCH(QImage::Format, format);
        QFETCH(QSize, size);
        QFETCH(QList<QRgb>, pixels);

        QString message;
        QImage image;
        QCOMPARE(outcomeOf([&] { return ReadBitmapFile(fixture(file)); }, message, image), Outcome::Picture);
        QCOMPARE(image.format(), format);
        QCOMPARE(image.size(), size);
        QCOMPARE(pixelsOf(image), pixels);
        if (format == QImage::Format_Mono)
            QCOMPARE(image.colorCount(), 2);
        if (format == QImage::Format_Indexed8) {
            QCOMPARE(image.colorCount(), 256);
            QCOMPARE(image.color(255) == kBlack || file.startsWith(u"os2_v2"), true);
        }

        // The decoder of bytes in memory, which the built-in pictures use, gives the same picture; from a
        // buffer of exactly the file's bytes, so that the sanitizer build sees any read past their end.
        const QByteArray bytes = fixtureBytes(file);
        const std::vector<char> exact(bytes.begin(), bytes.end());
        QImage fromBytes;
        QCOMPARE(outcomeOf([&] { return DecodeBitmap(QByteArrayView(exact.data(), qsizetype(exact.size()))); }, message,
                           fromBytes),
                 Outcome::Picture);
        QCOMPARE(fromBytes.format(), format);
        QCOMPARE(fromBytes.size(), size);
        QCOMPARE(pixelsOf(fromBytes), pixels);
        QCOMPARE(fromBytes.colorTable(), image.colorTable());
    }

    // A file cut at any length is refused while its headers or colour table
    // are incomplete, and otherwise gives the whole picture's size, each pixel
    // either as in the whole file or in the colour of zero bits.
    void cutAnywhere_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *name : {"mono_5x3.bmp", "indexed4_3x2.bmp", "rgb555_3x2.bmp", "bitfields565_3x2.bmp",
                                 "rgb24_3x2.bmp", "v5_bitfields1010102_3x2.bmp", "rle8_5x4.bmp", "rle8_deltas_5x4.bmp",
                                 "rle4_5x2.bmp", "os2_core_4bit_3x2.bmp", "top_down_rgb24_3x2.bmp"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void cutAnywhere()
    {
        QFETCH(QString, file);
        const QByteArray whole = fixtureBytes(file);
        const QImage full = DecodeBitmap(whole);
        QVERIFY(!full.isNull());
        const auto pixelStart = qsizetype(qFromLittleEndian<quint32>(whole.constData() + 10));
        QVERIFY(pixelStart < whole.size());
        // Lengths that end inside a pixel of several bytes give that pixel from part of its bytes.
        const bool core = qFromLittleEndian<quint32>(whole.constData() + 14) == 12;
        const int bits = qFromLittleEndian<quint16>(whole.constData() + (core ? 24 : 28));
        const qint64 pixelBytes = std::max(bits / 8, 1);
        const qint64 stride = (qint64(full.width()) * bits + 31) / 32 * 4;
        const qint64 rowBytes = (qint64(full.width()) * bits + 7) / 8;

        QCOMPARE(DecodeBitmap(QByteArrayView()).isNull(), true);
        for (qsizetype n = 1; n <= whole.size(); ++n) {
            QString message;
            QImage image;
            const Outcome outcome = outcomeOf([&] { return DecodeBitmap(whole.first(n)); }, message, image);
            if (n < pixelStart) {
                QVERIFY2(outcome == Outcome::ReadError, qPrintable(QString::number(n)));
                continue;
            }
            QVERIFY2(outcome == Outcome::Picture, qPrintable(QString::number(n)));
            QCOMPARE(image.size(), full.size());
            QCOMPARE(image.format(), full.format());
            const qint64 intoRow = (n - pixelStart) % stride;
            if (intoRow < rowBytes && intoRow % pixelBytes != 0)
                continue;
            for (int y = 0; y < full.height(); ++y)
                for (int x = 0; x < full.width(); ++x)
                    QVERIFY2(image.pixel(x, y) == full.pixel(x, y) || image.pixel(x, y) == zeroColor(full),
                             qPrintable(QStringLiteral("length %1, pixel %2,%3").arg(n).arg(x).arg(y)));
        }
    }

    // Pictures that Qt's own writer stores read back pixel for pixel.
    void qtWrittenFiles_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QImage::Format>("format");

        QRandomGenerator random(20240601);
        QImage mono(37, 5, QImage::Format_Mono);
        mono.setColorTable({qRgb(12, 34, 56), qRgb(200, 100, 50)});
        QImage indexed(33, 7, QImage::Format_Indexed8);
        QList<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(random.generate() | kBlack);
        indexed.setColorTable(table);
        QImage rgb(31, 9, QImage::Format_RGB32);
        for (int y = 0; y < 9; ++y) {
            for (int x = 0; x < 37; ++x) {
                if (y < mono.height())
                    mono.setPixel(x, y, random.bounded(2));
                if (y < indexed.height() && x < indexed.width())
                    indexed.setPixel(x, y, random.bounded(256));
                if (x < rgb.width())
                    rgb.setPixel(x, y, random.generate() | kBlack);
            }
        }
        QTest::newRow("1 bit, 37 wide") << mono << QImage::Format_Mono;
        QTest::newRow("8 bits, 33 wide") << indexed << QImage::Format_Indexed8;
        QTest::newRow("24 bits, 31 wide") << rgb << QImage::Format_RGB32;
    }

    void qtWrittenFiles()
    {
        QFETCH(QImage, picture);
        QFETCH(QImage::Format, format);

        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(picture.save(&buffer, "BMP"));
        const QImage image = DecodeBitmap(bytes);
        QCOMPARE(image.format(), format);
        QCOMPARE(image.size(), picture.size());
        QCOMPARE(pixelsOf(image), pixelsOf(picture));
    }

    // A file read a block of rows at a time gives the picture its bytes
    // give, whole or cut anywhere, also inside or at the end of a block.
    void fileInBlocks_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("cutAt"); // bytes of the file kept; -1 for all
        for (const int bits : {24, 8}) {
            const QByteArray depth = QByteArray::number(bits) + " bits, ";
            QTest::newRow(depth + "whole") << bits << qint64(-1);
            QTest::newRow(depth + "cut in the second block") << bits << qint64(1500000);
            QTest::newRow(depth + "cut at the end of the first block") << bits << qint64(-2);
            QTest::newRow(depth + "cut in the headers") << bits << qint64(20);
        }
    }

    void fileInBlocks()
    {
        QFETCH(int, bits);
        QFETCH(qint64, cutAt);
        QImage picture(1000, 1200, bits == 8 ? QImage::Format_Indexed8 : QImage::Format_RGB32);
        if (bits == 8) {
            QList<QRgb> table;
            for (int i = 0; i < 256; ++i)
                table.append(qRgb(i, 255 - i, i / 2));
            picture.setColorTable(table);
        }
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                if (bits == 8)
                    picture.setPixel(x, y, uint((x * 7 + y * 3) & 255));
                else
                    picture.setPixel(x, y, qRgb(x & 255, y & 255, (x ^ y) & 255));
            }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "BMP"));
        const qint64 offset = qFromLittleEndian<quint32>(bytes.constData() + 10);
        const qint64 stride = (qint64(picture.width()) * bits + 31) / 32 * 4;
        if (cutAt == -2)
            cutAt = offset + ((qint64(1) << 20) / stride) * stride;
        if (cutAt >= 0)
            bytes.truncate(qsizetype(cutAt));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("map.bmp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        QString fromFileMessage, fromBytesMessage;
        QImage fromFile, fromBytes;
        const Outcome outcome = outcomeOf([&] { return ReadBitmapFile(path); }, fromFileMessage, fromFile);
        QCOMPARE(outcomeOf([&] { return DecodeBitmap(bytes); }, fromBytesMessage, fromBytes), outcome);
        QCOMPARE(fromFileMessage, fromBytesMessage);
        QCOMPARE(fromFile, fromBytes);
        if (cutAt < 0)
            QCOMPARE(pixelsOf(fromFile), pixelsOf(picture));
        else if (outcome == Outcome::Picture)
            QCOMPARE(fromFile.pixel(0, picture.height() - 1), picture.pixel(0, picture.height() - 1));
    }

    // The pixel cap is inclusive, and a picture over it gives the system's
    // out-of-memory error.
    void pixelCap()
    {
        const QByteArray bytes = fixtureBytes(QStringLiteral("rgb24_3x2.bmp"));
        QCOMPARE(DecodeBitmap(bytes, 6).size(), QSize(3, 2));
        QString message;
        QImage image;
        QCOMPARE(outcomeOf([&] { return DecodeBitmap(bytes, 5); }, message, image), Outcome::OutOfMemory);
        QVERIFY(message.startsWith(QStringLiteral("System Error.  Code: ")));
        QCOMPARE(message, outOfMemoryMessage());
    }

    // A file that cannot be opened names its full path and the system's reason.
    void cannotOpen_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<int>("error");
        QTest::newRow("missing") << "map.bmp" << SystemError::kNoFile;
        QTest::newRow("missing folder") << "nowhere/map.bmp" << SystemError::kNoFolder;
        QTest::newRow("a folder") << "folder.bmp" << SystemError::kIsFolder;
    }

    void cannotOpen()
    {
        QFETCH(QString, relativePath);
        QFETCH(int, error);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.bmp")));
        const QString path = dir.filePath(relativePath);
        try {
            ReadBitmapFile(path);
            QFAIL("no error");
        } catch (const EFOpenError &e) {
            QCOMPARE(e.message(), QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), SystemError::Text(error)));
            QVERIFY(!e.message().endsWith(u'.'));
        }
    }

#ifdef Q_OS_UNIX // links of another user
    // The picture is read under the link rule of the layout file: a link in a
    // folder others may write is followed only when it is the user's own.
    void plantedLinkRefused_data()
    {
        QTest::addColumn<bool>("anotherUsersLink");
        QTest::newRow("the user's own link") << false;
        QTest::newRow("another user's link") << true;
    }

    void plantedLinkRefused()
    {
        QFETCH(bool, anotherUsersLink);
        if (::geteuid() != 0)
            QSKIP("a link of another user needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString room = dir.filePath(QStringLiteral("room"));
        QVERIFY(QDir().mkdir(room));
        QCOMPARE(::chmod(QFile::encodeName(room).constData(), 0777), 0);
        const QString path = room + QStringLiteral("/map.bmp");
        const QByteArray link = QFile::encodeName(path);
        QCOMPARE(::symlink(QFile::encodeName(fixture(QStringLiteral("rgb24_3x2.bmp"))).constData(), link.constData()), 0);
        if (anotherUsersLink)
            QCOMPARE(::lchown(link.constData(), 4301, 4301), 0);
        QString message;
        QImage image;
        try {
            image = ReadBitmapFile(path);
        } catch (const EFOpenError &e) {
            message = e.message();
        }
        QCOMPARE(message, anotherUsersLink ? QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(path), SystemError::Text(EACCES))
                                           : QString());
        QCOMPARE(image.size(), anotherUsersLink ? QSize(0, 0) : QSize(3, 2));
    }
#endif

    // A relative path is shown as the full path in the message.
    void cannotOpenRelative()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QString message;
        try {
            ReadBitmapFile(QStringLiteral("map.bmp"));
        } catch (const EFOpenError &e) {
            message = e.message();
        }
        QDir::setCurrent(before);
        const QString full = QDir(dir.path()).canonicalPath() + QStringLiteral("/map.bmp");
        QCOMPARE(message, QStringLiteral("Cannot open file \"%1\". %2").arg(shownPath(full), SystemError::Text(SystemError::kNoFile)));
    }

    // Pixels of exactly the bottom-left colour (white for 1 bit) become clear.
    void transparent_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QList<QRgb>>("pixels");

        const QRgb key = qRgb(50, 60, 70);
        const QRgb nearKey = qRgb(50, 60, 71);
        QTest::newRow("RGB32, exact match only")
            << rgbPicture({{key, nearKey, kBlack}, {key, kWhite, key}})
            << QList<QRgb>{0, nearKey, kBlack, 0, kWhite, 0};
        QTest::newRow("Indexed8, equal entries both clear")
            << indexedPicture({{0, 1, 3}, {2, 0, 1}}, {key, kWhite, key, nearKey})
            << QList<QRgb>{0, kWhite, nearKey, 0, 0, kWhite};
        QTest::newRow("Indexed8, index beyond the table")
            << indexedPicture({{0, 7}, {7, 0}}, {key, kWhite})
            << QList<QRgb>{key, 0, 0, key};
        QTest::newRow("Mono, white whatever is bottom-left")
            << monoPicture({QStringLiteral("101"), QStringLiteral("010")}, {kBlack, kWhite})
            << QList<QRgb>{0, kBlack, 0, kBlack, 0, kBlack};
        QTest::newRow("Mono without white")
            << monoPicture({QStringLiteral("10"), QStringLiteral("01")}, {kBlack, qRgb(255, 255, 254)})
            << QList<QRgb>{qRgb(255, 255, 254), kBlack, kBlack, qRgb(255, 255, 254)};
        QTest::newRow("decoded 1-bit file") << decodedFixture(QStringLiteral("mono_5x3.bmp"))
            << QList<QRgb>{0, qRgb(0, 0, 128), 0, qRgb(0, 0, 128), 0,
                           qRgb(0, 0, 128), 0, 0, qRgb(0, 0, 128), qRgb(0, 0, 128),
                           0, 0, 0, 0, qRgb(0, 0, 128)};
        QTest::newRow("decoded 24-bit file") << decodedFixture(QStringLiteral("rgb24_3x2.bmp"))
            << QList<QRgb>{qRgb(1, 2, 3), qRgb(250, 128, 0), qRgb(0, 0, 255), 0, qRgb(17, 34, 51), kBlack};
        QTest::newRow("decoded RLE8 file") << decodedFixture(QStringLiteral("rle8_5x4.bmp"))
            << QList<QRgb>{qRgb(0, 255, 0), qRgb(0, 255, 0), qRgb(0, 255, 0), qRgb(0, 255, 0), qRgb(0, 255, 0),
                           qRgb(9, 9, 9), qRgb(9, 9, 9), qRgb(9, 9, 9), qRgb(9, 9, 9), qRgb(0, 255, 0),
                           qRgb(9, 9, 9), qRgb(0, 0, 255), qRgb(9, 9, 9), qRgb(9, 9, 9), qRgb(9, 9, 9),
                           0, 0, 0, qRgb(0, 255, 0), qRgb(0, 0, 255)};
    }

    void transparent()
    {
        QFETCH(QImage, picture);
        QFETCH(QList<QRgb>, pixels);

        const QImage drawn = TransparentPicture(picture);
        QCOMPARE(drawn.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(drawn.size(), picture.size());
        QCOMPARE(pixelsOf(drawn), pixels);
    }

    // Only a regular file is read: a FIFO (no writer, which would block an
    // open for ever), a device that never ends, a folder or a link to one of
    // them gives the open error at once, naming the full path and a reason.
    void notRegular_data()
    {
        QTest::addColumn<QString>("kind");
#ifdef Q_OS_UNIX // FIFOs, POSIX devices and symbolic links
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("link to a FIFO") << "fifo link";
#endif
        QTest::newRow("folder") << "folder";
    }

    void notRegular()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("map.bmp"));
#ifdef Q_OS_UNIX
        const QByteArray name = QFile::encodeName(path);
        if (kind == u"fifo") {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == u"fifo link") {
            QVERIFY(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("pipe"))).constData(), 0600) == 0);
            QVERIFY(::symlink("pipe", name.constData()) == 0);
        } else if (kind == u"zero") {
            QVERIFY(::symlink("/dev/zero", name.constData()) == 0);
        } else
#endif
        {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("map.bmp")));
        }
        QString message;
        QImage image;
        QCOMPARE(outcomeOf([&] { return ReadBitmapFile(path); }, message, image), Outcome::OpenError);
        const QString prefix = QStringLiteral("Cannot open file \"%1\". ").arg(shownPath(path));
        QVERIFY2(message.startsWith(prefix), qPrintable(message));
        QVERIFY(message.size() > prefix.size()); // a reason follows
        QVERIFY(!message.endsWith(u'.'));
    }

    // At start-up such a "map.bmp" gives that error box before the window
    // opens, with the built-in plan and without the saved markers, as any
    // picture failure does; "load" then brings the markers.
    void notRegularAtStartUp_data() { notRegular_data(); }

    void notRegularAtStartUp()
    {
        QFETCH(QString, kind);
        Room room(Room::WithoutMap);
        room.write(QStringLiteral("sys.ini"),
                   "[sys]\ncount=1\n[PC1]\ncaption=PC1\nleft=10\ntop=10\nwidth=50\nheight=30\n");
        const QString path = room.path(QStringLiteral("map.bmp"));
#ifdef Q_OS_UNIX
        const QByteArray name = QFile::encodeName(path);
        if (kind == u"fifo") {
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        } else if (kind == u"fifo link") {
            QVERIFY(::mkfifo(QFile::encodeName(room.path(QStringLiteral("pipe"))).constData(), 0600) == 0);
            QVERIFY(::symlink("pipe", name.constData()) == 0);
        } else if (kind == u"zero") {
            QVERIFY(::symlink("/dev/zero", name.constData()) == 0);
        } else
#endif
        {
            QVERIFY(QDir(room.folder()).mkdir(QStringLiteral("map.bmp")));
        }
        auto form = room.start();
        QCOMPARE(recordedErrorBoxes().size(), 1);
        QVERIFY2(recordedErrorBoxes().first().startsWith(QStringLiteral("floormap|Cannot open file \"%1\". ").arg(shownPath(path))),
                 qPrintable(recordedErrorBoxes().first()));
        QVERIFY(recordedErrorBoxes().first().endsWith(u'.'));
        QVERIFY(form->isVisible());
        QCOMPARE(form->Image1->Picture().size(), QSize(650, 405));
        QCOMPARE(form->Panel2->ControlCount(), 0);
        form->SpeedButton1->click();
        QCOMPARE(form->Panel2->ControlCount(), 1);
    }

    // A file that another thread shortens while it is read reads as a file
    // cut short, never as a signal: the picture keeps its size, or the
    // headers were cut and the read error comes.
    void shortenedDuringRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("map.bmp"));
        QImage plan(2000, 1500, QImage::Format_RGB32); // some 9 MB of pixel data
        plan.fill(qRgb(10, 200, 30));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && plan.save(&buffer, "BMP"));
#ifdef Q_OS_UNIX
        const QByteArray name = QFile::encodeName(path);
#endif
        int pictures = 0;
        for (int round = 0; round < 40; ++round) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(bytes) == bytes.size());
            out.close();
            const qint64 cut = round % 4 == 0 ? 30 : (round * 7919) % bytes.size();
            std::thread shortener([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(round * 50));
#ifdef Q_OS_UNIX
                (void)::truncate(name.constData(), cut);
#else
                // Refused while the file is read: it is cut before the read or not at all.
                (void)QFile::resize(path, cut);
#endif
            });
            QString message;
            QImage image;
            const Outcome outcome = outcomeOf([&] { return ReadBitmapFile(path); }, message, image);
            shortener.join();
            QVERIFY2(outcome == Outcome::Picture || outcome == Outcome::ReadError, qPrintable(message));
            if (outcome == Outcome::Picture) {
                ++pictures;
                QCOMPARE(image.size(), plan.size());
                // Rows are read from the bottom: what was read is the plan's colour, the rest zero bits.
                QVERIFY(image.pixel(0, 1499) == plan.pixel(0, 1499) || image.pixel(0, 1499) == kBlack);
            }
        }
        QVERIFY(pictures > 0);
    }

    // A sparse file of several GB is refused, or cut to what its headers
    // describe, without reading the rest: the peak memory stays low.
    void sparseFile_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QSize>("size");
        QTest::newRow("zeros") << QByteArray() << Outcome::Invalid << QSize();
        QTest::newRow("4000 x 3000, 24 bits") << bitmapHead(4000, 3000, 24) << Outcome::Picture << QSize(4000, 3000);
        QTest::newRow("over the pixel cap") << bitmapHead(9000, 9000, 24) << Outcome::OutOfMemory << QSize();
    }

    void sparseFile()
    {
        QFETCH(QByteArray, head);
        QFETCH(Outcome, outcome);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("map.bmp"));
        QVERIFY(makeSparseFile(path, {{0, head}}, qint64(6) << 30)); // 6 GB, holding no blocks
        const long before = peakKilobytes();
        QString message;
        QImage image;
        QCOMPARE(outcomeOf([&] { return ReadBitmapFile(path); }, message, image), outcome);
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));
        // The 4000 x 3000 picture takes its 48 MB and the 36 MB of its rows; nothing near 6 GB.
        QVERIFY2(peakKilobytes() - before < 200 * 1024, qPrintable(QString::number(peakKilobytes() - before)));
    }

    // A picture that fails after it decoded (its see-through copy cannot be
    // made) leaves the built-in plan in place and drawn.
    void lateFailureKeepsBuiltIn()
    {
        TMarkerPanel panel;
        panel.resize(505, 371);
        auto *image = new TImage(&panel, QStringLiteral(":/builtin-map.bmp"));
        panel.SetImage(image);
        const QImage builtIn = image->Drawn();
        QCOMPARE(builtIn.size(), QSize(650, 405));
        QCOMPARE(opaquePixelsShown(panel, builtIn), true);
        QString message;
        QImage unused;
        QCOMPARE(outcomeOf([&] { image->LoadFromFile(fixture(QStringLiteral("late_failure_67108864x1_8bit.bmp"))); return QImage(); },
                           message, unused),
                 Outcome::OutOfMemory);
        QCOMPARE(image->Picture().size(), QSize(650, 405));
        QCOMPARE(image->Drawn(), builtIn);
        QCOMPARE(opaquePixelsShown(panel, builtIn), true);
    }

#ifdef Q_OS_UNIX // a child process under an address-space limit
    // Under a memory limit a large plan fails where memory runs out (the
    // picture, or its see-through copy after it), and the built-in plan stays. Run in a child process, whose address space is limited.
    void memoryLimitKeepsBuiltIn_data()
    {
        QTest::addColumn<int>("roomMegabytes");
        // The picture takes 48 MB, its see-through copy 48 MB more; the
        // file's bytes pass through a block of about 1 MB.
        QTest::newRow("no room for the picture") << 30;
        QTest::newRow("no room for its see-through copy") << 70;
    }

    void memoryLimitKeepsBuiltIn()
    {
#if FLOORMAP_ASAN
        QSKIP("AddressSanitizer reserves more address space than any limit leaves");
#endif
        QFETCH(int, roomMegabytes);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("map.bmp"));
        QImage plan(4000, 3000, QImage::Format_RGB32);
        plan.fill(qRgb(1, 2, 3));
        QVERIFY(plan.save(path, "BMP"));
        plan = QImage();

        TMarkerPanel panel;
        auto *image = new TImage(&panel, QStringLiteral(":/builtin-map.bmp"));
        panel.SetImage(image);
        QCOMPARE(image->Picture().size(), QSize(650, 405)); // read before the limit
        const QString outcome = inChild(QStringLiteral("loading a 4000 x 3000 plan with %1 MB to spare").arg(roomMegabytes), [&] {
            const MemoryLimit limit(qint64(roomMegabytes) << 20);
            try {
                image->LoadFromFile(path);
                return QStringLiteral("the plan loaded: the limit left room for everything");
            } catch (const EOSError &) {
            }
            if (image->Picture().size() != QSize(650, 405) || image->Drawn().size() != QSize(650, 405))
                return QStringLiteral("the failed load left a picture of %1 x %2, drawn %3 x %4, not the built-in plan")
                    .arg(image->Picture().width()).arg(image->Picture().height())
                    .arg(image->Drawn().width()).arg(image->Drawn().height());
            return QString();
        });
        QVERIFY2(outcome.isEmpty(), qPrintable(outcome));
    }

#endif

    void transparentEmpty()
    {
        QVERIFY(TransparentPicture(QImage()).isNull());
        QVERIFY(TransparentPicture(DecodeBitmap(QByteArrayView())).isNull());
    }

    // The colour table and the pixel offset a header claims are weighed
    // against the file's size before anything is read: a sparse file of
    // gigabytes whose headers claim a table or an offset that far is read at
    // once, the bytes in between passed over unread, or refused at once when
    // the claim reaches past its end; a pixel offset past the end is no offset.
    void headerClaimsAgainstFileSize_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<qint64>("colors");   // colour table entries the header claims
        QTest::addColumn<qint64>("offset");   // the header's pixel offset
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("pixelsAt"); // where the reader must find the pixel, -1 for none
        QTest::addColumn<Outcome>("outcome");

        const qint64 tableEnd = 54 + 4 * qint64(0xFFFFFFFFu); // 16 GiB on
        QTest::newRow("2^32 - 1 colours in 17 GiB") << 8 << qint64(0xFFFFFFFFu) << qint64(54) << (qint64(17) << 30)
                                                   << tableEnd << Outcome::Picture;
        QTest::newRow("2^32 - 1 colours past the end of 6 GiB") << 8 << qint64(0xFFFFFFFFu) << qint64(54)
                                                               << (qint64(6) << 30) << qint64(-1) << Outcome::ReadError;
        QTest::newRow("pixels at 0xF0000000 in 3.75 GiB") << 24 << qint64(0) << qint64(0xF0000000u)
                                                         << qint64(0xF0000000u) + 4 << qint64(0xF0000000u)
                                                         << Outcome::Picture;
        QTest::newRow("pixels at 0xF0000000 past the end of 1 GiB") << 24 << qint64(0) << qint64(0xF0000000u)
                                                                   << (qint64(1) << 30) << qint64(54) << Outcome::Picture;
    }

    void headerClaimsAgainstFileSize()
    {
        QFETCH(int, bits);
        QFETCH(qint64, colors);
        QFETCH(qint64, offset);
        QFETCH(qint64, fileSize);
        QFETCH(qint64, pixelsAt);
        QFETCH(Outcome, outcome);

        // A 1 x 1 picture: its table's first two entries red and green, its
        // pixel green (index 1, or the colour itself).
        QByteArray head = bitmapHead(1, 1, quint16(bits));
        qToLittleEndian<quint32>(quint32(offset), head.data() + 10);
        qToLittleEndian<quint32>(quint32(colors), head.data() + 46);
        if (colors > 0)
            head.append("\x00\x00\xFF\x00\x00\xFF\x00\x00", 8);
        QList<Piece> pieces{{0, head}};
        if (pixelsAt >= 0)
            pieces.append({pixelsAt, bits == 8 ? QByteArray("\x01\x00\x00\x00", 4) : QByteArray("\x00\xFF\x00\x00", 4)});
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("map.bmp"));
        QVERIFY(makeSparseFile(path, pieces, fileSize));

        const qint64 before = BytesReadSoFar();
        QString message;
        QImage image;
        QCOMPARE(outcomeOf([&] { return ReadBitmapFile(path); }, message, image), outcome);
        const qint64 read = BytesReadSoFar() - before;
        QVERIFY2(read < (qint64(1) << 20), qPrintable(QStringLiteral("%1 bytes read").arg(read)));
        if (outcome == Outcome::Picture) {
            QCOMPARE(image.size(), QSize(1, 1));
            QCOMPARE(image.pixel(0, 0), qRgb(0, 255, 0));
        } else {
            QCOMPARE(message, kReadError);
        }
    }

    // A stream of no known size is read only as far as its picture needs: its
    // first bytes when they are no bitmap or a picture over the pixel cap,
    // the headers and pixels of a picture and nothing after them. A picture
    // that would need bytes past the most any picture can need, from a stream
    // that runs on past them, is no bitmap we read; one that ends before is
    // read as a file of those bytes.
    void streamReadAsFarAsNeeded_data()
    {
        QTest::addColumn<QByteArray>("head"); // the stream's first bytes, then bytes 0x40
        QTest::addColumn<qint64>("length");   // of the whole stream
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qint64>("mostRead");

        const qint64 runsOn = kMaxBitmapBytes + (qint64(1) << 20);
        // A stream is read in whole blocks: the bytes asked for, to the end of their block.
        const auto blocks = [](qint64 bytes) {
            return (bytes + InputFile::kBlockBytes - 1) / InputFile::kBlockBytes * InputFile::kBlockBytes;
        };
        const qint64 allowed = blocks(kMaxBitmapBytes + 1);
        QByteArray farPixels = bitmapHead(1, 1, 24);
        qToLittleEndian<quint32>(0xF0000000u, farPixels.data() + 10);
        QByteArray manyColours = bitmapHead(1, 1, 8);
        qToLittleEndian<quint32>(0xFFFFFFFFu, manyColours.data() + 46);
        QTest::newRow("no bitmap") << QByteArray(18, '\0') << runsOn << Outcome::Invalid << QSize() << blocks(18);
        QTest::newRow("1000 x 1000, 24 bits") << bitmapHead(1000, 1000, 24) << runsOn << Outcome::Picture
                                              << QSize(1000, 1000) << blocks(54 + 3000000);
        QTest::newRow("over the pixel cap") << bitmapHead(9000, 9000, 24) << runsOn << Outcome::OutOfMemory << QSize()
                                            << blocks(54);
        QTest::newRow("pixels at 0xF0000000") << farPixels << runsOn << Outcome::Invalid << QSize()
                                              << allowed;
        QTest::newRow("pixels at 0xF0000000 past the end of 100 bytes") << farPixels << qint64(100) << Outcome::Picture
                                                                       << QSize(1, 1) << qint64(100);
        QTest::newRow("2^32 - 1 colours") << manyColours << runsOn << Outcome::Invalid << QSize() << allowed;
        QTest::newRow("2^32 - 1 colours past the end of 4 KiB") << manyColours << qint64(4096) << Outcome::ReadError
                                                               << QSize() << qint64(4096);
    }

    void streamReadAsFarAsNeeded()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, length);
        QFETCH(Outcome, outcome);
        QFETCH(QSize, size);
        QFETCH(qint64, mostRead);
        qint64 given = 0;
        const auto read = [&](QByteArray &out, qint64 maxBytes) {
            const qint64 n = std::min(maxBytes, length - given);
            const qint64 fromHead = std::clamp<qint64>(head.size() - given, 0, n);
            if (fromHead > 0)
                out.append(head.constData() + given, qsizetype(fromHead));
            out.append(qsizetype(n - fromHead), '\x40');
            given += n;
            return true;
        };
        QString message;
        QImage image;
        QCOMPARE(outcomeOf([&] { return ReadBitmapStream(read); }, message, image), outcome);
        QVERIFY2(given <= mostRead, qPrintable(QStringLiteral("%1 bytes read").arg(given)));
        QCOMPARE(image.size(), size.isValid() ? size : QSize(0, 0));
        if (outcome == Outcome::Picture)
            QCOMPARE(image.pixel(0, 0), qRgb(0x40, 0x40, 0x40)); // the last row read
        else if (outcome != Outcome::OutOfMemory)
            QCOMPARE(message, outcome == Outcome::Invalid ? kInvalid : kReadError);
    }

    // A stream of a fixture's bytes, whole or cut at any length, gives what
    // a file of those bytes gives: the same picture or the same error.
    void streamAsFile_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString &name : QDir(fixture(QString())).entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(name)) << name;
    }

    void streamAsFile()
    {
        QFETCH(QString, file);
        QVERIFY(QFile::exists(fixture(file)));
        const QByteArray whole = fixtureBytes(file);
        QString message;
        QImage image;
        const Outcome outcome = outcomeOf([&] { return DecodeBitmap(whole); }, message, image);
        // Every length of the small pictures; a picture of millions of pixels whole only.
        const bool everyLength = outcome != Outcome::Picture || qint64(image.width()) * image.height() <= 1000000;
        for (qsizetype length = everyLength ? 0 : whole.size(); length <= whole.size(); ++length) {
            const QByteArray bytes = whole.first(length);
            QString fromBytesMessage, fromStreamMessage;
            QImage fromBytes, fromStream;
            const Outcome expected = outcomeOf([&] { return DecodeBitmap(bytes); }, fromBytesMessage, fromBytes);
            qsizetype given = 0;
            const auto read = [&](QByteArray &out, qint64 maxBytes) {
                const auto n = qsizetype(std::min<qint64>(maxBytes, bytes.size() - given));
                out.append(bytes.constData() + given, n);
                given += n;
                return true;
            };
            const Outcome got = outcomeOf([&] { return ReadBitmapStream(read); }, fromStreamMessage, fromStream);
            QVERIFY2(got == expected && fromStreamMessage == fromBytesMessage && fromStream == fromBytes,
                     qPrintable(QStringLiteral("cut at %1 bytes: %2").arg(length).arg(fromStreamMessage)));
        }
    }

#ifdef Q_OS_UNIX // files under /proc
    // A file of size 0 under /proc is read as such a stream: no further than
    // its first bytes when they are no bitmap (a process's page map, some GB
    // that refuse reads of other than whole entries, or its environment),
    // nor than the headers and pixels of a picture, whatever follows them.
    void fileOfNoReportedSizeReadAsFarAsNeeded_data()
    {
        QTest::addColumn<QByteArray>("head"); // of an environment of 1 MiB; none: the page map
        QTest::addColumn<Outcome>("outcome");
        QTest::newRow("page map") << QByteArray() << Outcome::Invalid;
        QTest::newRow("no bitmap") << QByteArray("PK\x03\x04", 4) << Outcome::Invalid;
        QTest::newRow("1 x 1, 24 bits") << bitmapHead(1, 1, 24) + QByteArray("\x10\x20\x30\x00", 4) << Outcome::Picture;
    }

    void fileOfNoReportedSizeReadAsFarAsNeeded()
    {
        QFETCH(QByteArray, head);
        QFETCH(Outcome, outcome);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("map.bmp"));
        pid_t sleeper = -1;
        const auto stop = qScopeGuard([&] {
            if (sleeper > 0) {
                ::kill(sleeper, SIGKILL);
                ::waitpid(sleeper, nullptr, 0);
            }
        });
        if (head.isEmpty()) {
            QVERIFY(QFile::link(QStringLiteral("/proc/self/pagemap"), path));
        } else {
            QByteArray bytes = head;
            for (int i = 0; i < 256; ++i) // 1 MiB after the head
                bytes += QByteArray(4095, 'x') + '\0';
            sleeper = sleeperWithEnvironment(bytes);
            QVERIFY(sleeper > 0);
            QVERIFY(QFile::link(QStringLiteral("/proc/%1/environ").arg(sleeper), path));
            // The file holds the bytes once the new program's environment is laid down, a moment after the spawn.
            const auto procBytes = [&] {
                QFile proc(path);
                return proc.open(QIODevice::ReadOnly) ? proc.readAll() : QByteArray();
            };
            QTRY_VERIFY(procBytes() == bytes);
        }
        QCOMPARE(QFileInfo(path).size(), qint64(0));

        const qint64 before = BytesReadSoFar();
        QString message;
        QImage image;
        QCOMPARE(outcomeOf([&] { return ReadBitmapFile(path); }, message, image), outcome);
        const qint64 read = BytesReadSoFar() - before;
        QVERIFY2(read < (qint64(64) << 10), qPrintable(QStringLiteral("%1 bytes read").arg(read)));
        if (outcome == Outcome::Picture)
            QCOMPARE(pixelsOf(image), QList<QRgb>{qRgb(0x30, 0x20, 0x10)});
        else
            QCOMPARE(message, kInvalid);
    }

    // A file that reports a size of 0 while it holds bytes (one under /proc,
    // here a process's environment, reached through a link) is read to its
    // end: its picture is that of the same bytes in an ordinary file, the
    // pixel offset past a gap after the colour table included.
    void fileOfNoReportedSize()
    {
        // 2 x 2, 24 bits, with 10 bytes that are no pixels between the headers and the pixel data.
        QByteArray bytes = bitmapHead(2, 2, 24);
        qToLittleEndian<quint32>(54 + 10, bytes.data() + 10);
        bytes.append(QByteArray(10, '\x7F'));
        bytes.append("\x10\x20\x30\x40\x50\x60\x00\x00" "\x70\x80\x90\xA0\xB0\xC0\x00\x00", 16);
        QCOMPARE(bytes.back(), '\0'); // the environment's last string ends the bytes

        const pid_t sleeper = sleeperWithEnvironment(bytes);
        QVERIFY(sleeper > 0);
        const auto stop = qScopeGuard([&] {
            ::kill(sleeper, SIGKILL);
            ::waitpid(sleeper, nullptr, 0);
        });
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("map.bmp"));
        QVERIFY(QFile::link(QStringLiteral("/proc/%1/environ").arg(sleeper), path));
        QCOMPARE(QFileInfo(path).size(), qint64(0));
        // The file holds the bitmap once the new program's environment is laid down, a moment after the spawn.
        const auto procBytes = [&] {
            QFile proc(path);
            return proc.open(QIODevice::ReadOnly) ? proc.readAll() : QByteArray();
        };
        QTRY_COMPARE(procBytes(), bytes);

        const QImage expected = rgbPicture({{qRgb(0x90, 0x80, 0x70), qRgb(0xC0, 0xB0, 0xA0)},
                                            {qRgb(0x30, 0x20, 0x10), qRgb(0x60, 0x50, 0x40)}});
        QCOMPARE(pixelsOf(DecodeBitmap(bytes)), pixelsOf(expected));
        QCOMPARE(pixelsOf(ReadBitmapFile(path)), pixelsOf(expected));
    }
#endif
};

FLOORMAP_TEST_MAIN(TestBitmap)
#include "tst_bitmap.moc"
