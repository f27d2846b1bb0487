#include "bench/Bench.h"

#include "base/Bitmap.h"

#include <QFile>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 4000;   // a large scanned floor plan
constexpr int kHeight = 3000;
constexpr int kRuns = 7;       // timed reads of each file, the median counts
constexpr int kColors = 16;    // colours the drawing uses

// A floor plan drawing: the colour index of pixel (x, y), 0 being the white ground.
uchar planIndex(int x, int y)
{
    const int roomX = x % 500;
    const int roomY = y % 600;
    const bool door = roomY >= 250 && roomY < 350;
    if (roomY < 4 || (roomX < 4 && !door))
        return 1; // walls
    const int deskX = (roomX - 30) % 120;
    const int deskY = (roomY - 30) % 90;
    if (roomX >= 30 && roomY >= 30 && roomX < 470 && roomY < 570 && deskX < 80 && deskY < 40) {
        if (deskX >= 10 && deskX < 70 && deskY >= 14 && deskY < 26) // a desk's label
            return ((x * 7 + y * 13) % 5 == 0) ? 1 : uchar(2 + (x / 500 + y / 600) % 6);
        return uchar(2 + (x / 500 + y / 600) % 6); // desks, one colour per room
    }
    if ((x + y) % 97 == 0)
        return 8; // hatching
    return 0;
}

// The colour of index i of the drawing's palette.
QRgb planColor(int i)
{
    static const QRgb colors[kColors] = {0xFFFFFF, 0x000000, 0xE0C080, 0x80C0E0, 0xC0E080, 0xE080C0,
                                         0x80E0C0, 0xC080E0, 0x8C8E8C, 0x400000, 0x004000, 0x000040,
                                         0x404000, 0x004040, 0x400040, 0x202020};
    return colors[i] | 0xFF000000;
}

// Appends the 32-bit value v little-endian.
void put32(QByteArray &out, quint32 v)
{
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(bytes, 4);
}

// Appends the 16-bit value v little-endian.
void put16(QByteArray &out, quint16 v)
{
    const char bytes[2] = {char(v), char(v >> 8)};
    out.append(bytes, 2);
}

// The file and information headers with the colour table of a bitmap whose pixel data take dataSize bytes.
QByteArray headers(int bits, quint32 compression, int colors, qint64 dataSize)
{
    const quint32 offset = 14 + 40 + 4 * colors;
    QByteArray out;
    out.append("BM");
    put32(out, quint32(offset + dataSize));
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, kWidth);
    put32(out, kHeight);
    put16(out, 1);
    put16(out, quint16(bits));
    put32(out, compression);
    put32(out, quint32(dataSize));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, quint32(colors));
    put32(out, 0);
    for (int i = 0; i < colors; ++i) {
        const QRgb c = i < kColors ? planColor(i) : 0;
        put32(out, quint32(qBlue(c) | (qGreen(c) << 8) | (qRed(c) << 16)));
    }
    return out;
}

// The stride of an uncompressed row of bits bits per pixel.
int strideOf(int bits)
{
    return (kWidth * bits + 31) / 32 * 4;
}

// An uncompressed file of the drawing at 1, 8, 16 or 24 bits.
QByteArray uncompressedFile(const std::vector<uchar> &plan, int bits)
{
    const int stride = strideOf(bits);
    QByteArray data(qsizetype(stride) * kHeight, '\0');
    for (int r = 0; r < kHeight; ++r) {
        const uchar *in = plan.data() + size_t(kHeight - 1 - r) * kWidth;
        auto *out = reinterpret_cast<uchar *>(data.data()) + qsizetype(r) * stride;
        for (int x = 0; x < kWidth; ++x) {
            if (bits == 1) {
                if (in[x] != 0)
                    out[x >> 3] |= uchar(0x80 >> (x & 7));
            } else if (bits == 8) {
                out[x] = in[x];
            } else if (bits == 16) {
                // 5 bits for each of red, green and blue, the ground shaded as below.
                const QRgb c = planColor(in[x]);
                const int shade = (x ^ r) & 7;
                const int v = ((qRed(c) - shade) >> 3) << 10 | ((qGreen(c) - shade) >> 3) << 5 | (qBlue(c) - shade) >> 3;
                out[2 * x] = uchar(v);
                out[2 * x + 1] = uchar(v >> 8);
            } else {
                // Shade the ground a little so that the colours are not only the palette's.
                const QRgb c = planColor(in[x]);
                const int shade = (x ^ r) & 7;
                out[3 * x] = uchar(qBlue(c) - shade);
                out[3 * x + 1] = uchar(qGreen(c) - shade);
                out[3 * x + 2] = uchar(qRed(c) - shade);
            }
        }
    }
    const int colors = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    return headers(bits, 0, colors, data.size()) + data;
}

// An RLE8 file of the drawing: runs for stretches of one colour, absolute
// stretches for the busy desk labels.
QByteArray rle8File(const std::vector<uchar> &plan)
{
    QByteArray data;
    for (int r = 0; r < kHeight; ++r) {
        const uchar *row = plan.data() + size_t(kHeight - 1 - r) * kWidth;
        int x = 0;
        while (x < kWidth) {
            int run = 1;
            while (x + run < kWidth && run < 255 && row[x + run] == row[x])
                ++run;
            if (run >= 3 || x + run == kWidth) {
                data.append(char(run)).append(char(row[x]));
                x += run;
                continue;
            }
            // Collect pixels until a run of three begins.
            int n = 0;
            while (x + n < kWidth && n < 255) {
                if (x + n + 2 < kWidth && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2])
                    break;
                ++n;
            }
            if (n < 3) {
                for (int i = 0; i < n; ++i)
                    data.append(char(1)).append(char(row[x + i]));
            } else {
                data.append(char(0)).append(char(n));
                data.append(reinterpret_cast<const char *>(row + x), n);
                if (n & 1)
                    data.append(char(0));
            }
            x += n;
        }
        data.append(char(0)).append(char(r + 1 == kHeight ? 1 : 0));
    }
    return headers(8, 1, 256, data.size()) + data;
}

// Writes data to path; false when that fails.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Whether our picture of path shows the same colours as Qt's.
bool sameAsQt(const QString &path)
{
    return ReadBitmapFile(path).convertToFormat(QImage::Format_RGB32)
           == QImage(path).convertToFormat(QImage::Format_RGB32);
}

void runBitmapSection()
{
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::printf("bitmap: no temporary folder\n");
        return;
    }
    std::vector<uchar> plan(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            plan[size_t(y) * kWidth + x] = planIndex(x, y);

    struct Case
    {
        const char *label;
        const char *file;
        QByteArray data;
        bool colorsAsQt = true; // Qt widens 5 bits of a 16-bit pixel by a shift (31 to 248), we to 0..255
        // Qt's shift is cheaper than our rounding of each channel to 0..255, a division each; a
        // table of every 16-bit colour would buy it back, but the reader stays plain.
        double goal = 1.0;
    };
    const Case cases[] = {
        {"bitmap: read 4000x3000 24-bit", "rgb24.bmp", uncompressedFile(plan, 24)},
        {"bitmap: read 4000x3000 16-bit", "rgb555.bmp", uncompressedFile(plan, 16), false, 2.0},
        {"bitmap: read 4000x3000 8-bit", "indexed8.bmp", uncompressedFile(plan, 8)},
        {"bitmap: read 4000x3000 1-bit", "mono.bmp", uncompressedFile(plan, 1)},
        {"bitmap: read 4000x3000 RLE8", "rle8.bmp", rle8File(plan)},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        if (!writeFile(path, c.data)) {
            std::printf("%s: cannot write the file\n", c.label);
            continue;
        }
        if (c.colorsAsQt && !sameAsQt(path))
            std::printf("%s: our picture differs from Qt's\n", c.label);
        // A small file reads in a fraction of a millisecond: each timed sample then repeats the
        // read until it takes some 10 ms, so that the clock's grain does not decide the figure.
        QElapsedTimer once;
        once.start();
        const bool read = ReadBitmapFile(path).width() == kWidth && QImage(path).width() == kWidth;
        const int repeats = int(std::clamp<qint64>(20'000'000 / std::max<qint64>(once.nsecsElapsed(), 1), 1, 1000));
        qint64 sink = 0;
        const double ours = bench::medianSeconds(kRuns, [&] {
            for (int i = 0; i < repeats; ++i)
                sink += ReadBitmapFile(path).width();
        }) / repeats;
        const double theirs = bench::medianSeconds(kRuns, [&] {
            for (int i = 0; i < repeats; ++i)
                sink += QImage(path).width();
        }) / repeats;
        if (!read || sink != qint64(2) * kRuns * repeats * kWidth)
            std::printf("%s: a read failed\n", c.label);
        bench::report(c.label, ours, "QImage", theirs, c.goal);
    }
}

const bench::Section section("bitmap", runBitmapSection);

} // namespace
