#include "base/Bitmap.h"

#include "base/Errors.h"
#include "base/InputFile.h"
#ifdef Q_OS_WIN
#include "base/WinFile.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <vector>


namespace {

constexpr qint64 kFileHeaderSize = 14;     // BITMAPFILEHEADER
constexpr quint32 kCoreHeaderSize = 12;    // OS/2 1.x BITMAPCOREHEADER
constexpr quint32 kOs2MinHeaderSize = 16;  // shortest OS/2 2.x header
constexpr quint32 kOs2MaxHeaderSize = 64;  // full OS/2 2.x header
constexpr quint32 kInfoHeaderSize = 40;    // Windows BITMAPINFOHEADER
constexpr quint32 kV2HeaderSize = 52;      // Windows header with RGB masks
constexpr quint32 kV3HeaderSize = 56;      // Windows header with RGBA masks
constexpr quint32 kV4HeaderSize = 108;     // BITMAPV4HEADER
constexpr quint32 kV5HeaderSize = 124;     // BITMAPV5HEADER
constexpr quint32 kMaskOffset = 40;        // colour masks inside a Windows header of 52 bytes or more
constexpr qint64 kRowBlockBytes = qint64(1) << 20; // rows of pixel data read at a time, about
static_assert(kMaxBitmapBytes == kFileHeaderSize + kV5HeaderSize + 256 * 4 + 4 * kMaxBitmapPixels + 4 * kMaxBitmapPixels + 2,
              "the headers, the used colour table and the run-length data of a picture at the pixel cap");

constexpr quint32 kBiRgb = 0;              // uncompressed
constexpr quint32 kBiRle8 = 1;             // 8-bit run-length encoding
constexpr quint32 kBiRle4 = 2;             // 4-bit run-length encoding
constexpr quint32 kBiBitfields = 3;        // colour masks (Windows; Huffman 1D on OS/2)
constexpr quint32 kBiAlphaBitfields = 6;   // colour and alpha masks (Windows)

constexpr QRgb kBlack = 0xFF000000;        // opaque black, the colour of indices beyond the table
constexpr QRgb kWhite = 0xFFFFFFFF;        // the transparent colour of a 1-bit picture
constexpr QRgb kClear = 0x00000000;        // a fully transparent premultiplied pixel

enum class HeaderKind { Core, Os2, Windows };

// The numbers of the information header, as the file gives them.
struct InfoHeader
{
    HeaderKind kind = HeaderKind::Windows;
    quint32 size = 0;
    qint64 width = 0;
    qint64 height = 0;          // number of rows, never negative
    bool topDown = false;
    int bits = 0;
    quint32 compression = kBiRgb;
    quint32 colorsUsed = 0;
    std::array<quint32, 3> masks{}; // red, green, blue; when the header holds them
};

// One colour mask: where its bits lie and their largest value.
struct Channel
{
    quint32 mask = 0;
    int shift = 0;
    quint32 max = 0;
};

// The 16-bit value stored little-endian at p.
quint16 le16(const uchar *p)
{
    return quint16(p[0] | (p[1] << 8));
}

// The 32-bit value stored little-endian at p.
quint32 le32(const uchar *p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// Never returns: throws the error of a file that ends too early.
[[noreturn]] void throwReadError()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

// Never returns: throws the error of a file that is no bitmap we read.
[[noreturn]] void throwInvalid()
{
    throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid"));
}

// Never returns: throws the system's out-of-memory error, with the system's number and text for it.
[[noreturn]] void throwOutOfMemory()
{
#ifdef Q_OS_WIN
    constexpr unsigned long kNoMemory = 8; // ERROR_NOT_ENOUGH_MEMORY
    const QString text = WinFile::ErrorText(kNoMemory);
#else
    constexpr int kNoMemory = ENOMEM;
    const QString text = QString::fromLocal8Bit(std::strerror(kNoMemory));
#endif
    throw EOSError(QStringLiteral("System Error.  Code: %1.\r\n%2").arg(QString::number(kNoMemory), text));
}

// The kind of an information header of the given size, or nothing for a size we do not read.
std::optional<HeaderKind> headerKindOf(quint32 size)
{
    if (size == kCoreHeaderSize)
        return HeaderKind::Core;
    if (size == kInfoHeaderSize || size == kV2HeaderSize || size == kV3HeaderSize || size == kV4HeaderSize
        || size == kV5HeaderSize)
        return HeaderKind::Windows;
    if (size >= kOs2MinHeaderSize && size <= kOs2MaxHeaderSize)
        return HeaderKind::Os2;
    return std::nullopt;
}

// The channel of mask, or throws when the mask is no run of bits inside a pixel of bits bits.
Channel channelOf(quint32 mask, int bits)
{
    Channel channel;
    if (mask == 0)
        return channel;
    if (bits < 32 && (mask >> bits) != 0)
        throwInvalid();
    while (((mask >> channel.shift) & 1) == 0)
        ++channel.shift;
    const quint32 run = mask >> channel.shift;
    if ((run & (run + 1)) != 0) // not of the form 0..01..1
        throwInvalid();
    channel.mask = mask;
    channel.max = run;
    return channel;
}

// The 0..255 value of the channel in pixel value v, rounded.
int channelValue(const Channel &channel, quint32 v)
{
    if (channel.max == 0)
        return 0;
    const quint64 value = (v & channel.mask) >> channel.shift;
    return int((value * 255 + channel.max / 2) / channel.max);
}

// The opaque colour of pixel value v under the three channels.
QRgb maskedColor(const std::array<Channel, 3> &channels, quint32 v)
{
    return qRgb(channelValue(channels[0], v), channelValue(channels[1], v), channelValue(channels[2], v));
}

// The information header at bytes[14..], checked; throws as DecodeBitmap.
InfoHeader readInfoHeader(const uchar *bytes, qint64 size)
{
    if (size < kFileHeaderSize + 4)
        throwReadError();
    InfoHeader header;
    header.size = le32(bytes + kFileHeaderSize);
    const std::optional<HeaderKind> kind = headerKindOf(header.size);
    if (!kind)
        throwInvalid();
    header.kind = *kind;
    if (size - kFileHeaderSize < qint64(header.size))
        throwReadError();

    // Fields past the end of a short OS/2 2.x header read as 0.
    std::array<uchar, kV5HeaderSize> h{};
    quint32 used = header.size;
    if (header.kind == HeaderKind::Os2 && used < kInfoHeaderSize)
        used = kOs2MinHeaderSize + (used - kOs2MinHeaderSize) / 4 * 4;
    std::memcpy(h.data(), bytes + kFileHeaderSize, std::min<size_t>(used, h.size()));

    int planes = 0;
    if (header.kind == HeaderKind::Core) {
        header.width = le16(h.data() + 4);
        header.height = le16(h.data() + 6);
        planes = le16(h.data() + 8);
        header.bits = le16(h.data() + 10);
    } else {
        header.width = qint32(le32(h.data() + 4));
        const qint64 height = qint32(le32(h.data() + 8));
        header.topDown = height < 0;
        header.height = height < 0 ? -height : height;
        planes = le16(h.data() + 12);
        header.bits = le16(h.data() + 14);
        header.compression = le32(h.data() + 16);
        header.colorsUsed = le32(h.data() + 32);
        if (header.kind == HeaderKind::Windows && header.size >= kV2HeaderSize) {
            for (int i = 0; i < 3; ++i)
                header.masks[size_t(i)] = le32(h.data() + kMaskOffset + 4 * i);
        }
    }
    if (planes != 1 || header.width < 0)
        throwInvalid();

    const int bits = header.bits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throwInvalid();
    switch (header.compression) {
    case kBiRgb:
        break;
    case kBiRle8:
        if (bits != 8 || header.topDown)
            throwInvalid();
        break;
    case kBiRle4:
        if (bits != 4 || header.topDown)
            throwInvalid();
        break;
    case kBiBitfields:
    case kBiAlphaBitfields:
        if (header.kind != HeaderKind::Windows || (bits != 16 && bits != 32))
            throwInvalid();
        break;
    default:
        throwInvalid();
    }
    return header;
}

// Whether the picture's colours come through masks.
bool isBitfields(const InfoHeader &header)
{
    return header.compression == kBiBitfields || header.compression == kBiAlphaBitfields;
}

// Where the pixel data of a picture lie inside the file.
struct PixelData
{
    const uchar *begin = nullptr; // run-length data: all of them
    qint64 size = 0;
    qint64 stride = 0;      // bytes from one row to the next
    qint64 rowBytes = 0;    // bytes that hold a row's pixels
    int width = 0;
    int height = 0;
    bool topDown = false;
};

// The destination row of file row r.
int destinationRow(const PixelData &pixels, int r)
{
    return pixels.topDown ? r : pixels.height - 1 - r;
}

// Decodes every row of uncompressed pixel data with decodeRow(out, in); rows
// that end early or are missing are decoded from zero bytes where data lack.
// fetch(first, count) gives the bytes of count rows from row first on, fewer
// where the data end; rows come a block of about kRowBlockBytes at a time, so
// that a file's bytes pass through a buffer that stays in the cache: a
// 4000 x 3000 24-bit plan reads a third faster than through a copy of the
// whole file, and takes 36 MB less.
template <typename Fetch, typename DecodeRow>
void decodeRows(QImage &image, const PixelData &pixels, Fetch fetch, DecodeRow decodeRow)
{
    uchar *bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const int blockRows = int(std::clamp<qint64>(kRowBlockBytes / pixels.stride, 1, pixels.height));
    std::vector<uchar> padded;
    QByteArrayView block;
    int blockStart = 0;
    int blockEnd = 0;
    for (int r = 0; r < pixels.height; ++r) {
        if (r == blockEnd) {
            blockStart = r;
            blockEnd = std::min(r + blockRows, pixels.height);
            block = fetch(r, blockEnd - r);
        }
        uchar *out = bits + qsizetype(destinationRow(pixels, r)) * bytesPerLine;
        const auto *in = reinterpret_cast<const uchar *>(block.data());
        const qint64 offset = qint64(r - blockStart) * pixels.stride;
        if (offset + pixels.rowBytes <= block.size()) {
            decodeRow(out, in + offset);
            continue;
        }
        if (padded.empty())
            padded.resize(size_t(pixels.rowBytes));
        std::fill(padded.begin(), padded.end(), uchar(0));
        if (offset < block.size())
            std::memcpy(padded.data(), in + offset, size_t(block.size() - offset));
        decodeRow(out, padded.data());
    }
}

// Decodes uncompressed pixel data, which fetch gives as decodeRows takes it, into image.
template <typename Fetch>
void decodeUncompressed(QImage &image, const InfoHeader &header, const PixelData &pixels, Fetch fetch,
                        const std::array<Channel, 3> &channels)
{
    const int width = pixels.width;
    switch (header.bits) {
    case 1:
    case 8:
        decodeRows(image, pixels, fetch, [&](uchar *out, const uchar *in) { std::memcpy(out, in, size_t(pixels.rowBytes)); });
        break;
    case 4:
        decodeRows(image, pixels, fetch, [&](uchar *out, const uchar *in) {
            for (int x = 0; x + 1 < width; x += 2, ++in) {
                out[x] = uchar(*in >> 4);
                out[x + 1] = uchar(*in & 0x0F);
            }
            if (width & 1)
                out[width - 1] = uchar(*in >> 4);
        });
        break;
    case 16:
        decodeRows(image, pixels, fetch, [&](uchar *out, const uchar *in) {
            auto *rgb = reinterpret_cast<QRgb *>(out);
            for (int x = 0; x < width; ++x, in += 2)
                rgb[x] = maskedColor(channels, le16(in));
        });
        break;
    case 24:
        decodeRows(image, pixels, fetch, [&](uchar *out, const uchar *in) {
            auto *rgb = reinterpret_cast<QRgb *>(out);
            for (int x = 0; x < width; ++x, in += 3)
                rgb[x] = kBlack | (QRgb(in[2]) << 16) | (QRgb(in[1]) << 8) | in[0];
        });
        break;
    case 32:
        if (isBitfields(header)) {
            decodeRows(image, pixels, fetch, [&](uchar *out, const uchar *in) {
                auto *rgb = reinterpret_cast<QRgb *>(out);
                for (int x = 0; x < width; ++x, in += 4)
                    rgb[x] = maskedColor(channels, le32(in));
            });
        } else {
            decodeRows(image, pixels, fetch, [&](uchar *out, const uchar *in) {
                auto *rgb = reinterpret_cast<QRgb *>(out);
                for (int x = 0; x < width; ++x, in += 4)
                    rgb[x] = kBlack | (QRgb(in[2]) << 16) | (QRgb(in[1]) << 8) | in[0];
            });
        }
        break;
    }
}

// Decodes BI_RLE8 (nibbles false) or BI_RLE4 (nibbles true) pixel data into a
// zero-filled Indexed8 image; every write stays inside its row.
void decodeRunLength(QImage &image, const PixelData &pixels, bool nibbles)
{
    uchar *bits = image.bits();
    const qsizetype bytesPerLine = image.bytesPerLine();
    const qint64 width = pixels.width;
    const uchar *p = pixels.begin;
    const uchar *const end = pixels.begin + pixels.size;
    qint64 x = 0;
    qint64 y = 0; // file row, from the bottom
    while (y < pixels.height && end - p >= 2) {
        const int count = p[0];
        const int value = p[1];
        p += 2;
        uchar *row = bits + qsizetype(pixels.height - 1 - y) * bytesPerLine;
        if (count > 0) { // a run of one index, or of two alternating nibbles
            const qint64 n = std::min<qint64>(count, width - x);
            if (!nibbles) {
                std::memset(row + x, value, size_t(std::max<qint64>(n, 0)));
            } else {
                const uchar pair[2] = {uchar(value >> 4), uchar(value & 0x0F)};
                for (qint64 i = 0; i < n; ++i)
                    row[x + i] = pair[i & 1];
            }
            x = std::min(x + count, width);
        } else if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta: right and up
            if (end - p < 2)
                break;
            x = std::min<qint64>(x + p[0], width);
            y += p[1];
            p += 2;
        } else { // absolute stretch of value pixels, padded to a whole word
            const qint64 dataBytes = nibbles ? (value + 1) / 2 : value;
            const qint64 available = std::min<qint64>(dataBytes, end - p);
            if (!nibbles) {
                const qint64 n = std::min(available, width - x);
                if (n > 0)
                    std::memcpy(row + x, p, size_t(n));
            } else {
                const qint64 n = std::min({qint64(value), available * 2, width - x});
                for (qint64 i = 0; i < n; ++i)
                    row[x + i] = uchar((i & 1) ? p[i / 2] & 0x0F : p[i / 2] >> 4);
            }
            x = std::min(x + value, width);
            const qint64 step = dataBytes + (dataBytes & 1);
            p += std::min(step, qint64(end - p));
        }
    }
}

// The colour table of the picture, 2 entries for 1 bit and 256 otherwise,
// padded with black.
QList<QRgb> colorTableOf(const uchar *table, qint64 entries, int entrySize, int bits)
{
    const qint64 size = bits == 1 ? 2 : 256;
    QList<QRgb> colors(size, kBlack);
    const qint64 used = std::min(entries, size);
    for (qint64 i = 0; i < used; ++i) {
        const uchar *e = table + i * entrySize;
        colors[i] = qRgb(e[2], e[1], e[0]);
    }
    return colors;
}

// Where the reader finds a file's bytes: all of them in memory, an open file
// read front to back, or a stream of no known size; never further than the
// reader asks. Offsets asked for never go back before what an earlier call
// read past. Every offset and size is weighed against the file's size as it
// was opened, never found by reading: bytes the reader passes over are
// skipped unread. A stream has no size to weigh them against: it is read
// into memory as far as the reader asks, and no further than any picture can
// need (one byte more tells that it runs on).
class BitmapSource final
{
public:
    explicit BitmapSource(QByteArrayView whole) : m_whole(whole), m_size(whole.size()) {}
    explicit BitmapSource(InputFile &file) : m_file(&file), m_size(file.size()) {}
    explicit BitmapSource(const BitmapStreamRead &stream) : m_stream(&stream) {}

    // The first n bytes, fewer when the data end before.
    QByteArrayView head(qint64 n)
    {
        if (m_stream)
            fill(n);
        else if (!m_file)
            return m_whole.first(std::min(n, m_size));
        else if (m_head.size() < n && m_position == m_head.size()) {
            readInto(m_head, std::min(n, m_size) - m_head.size());
            m_position = m_head.size();
        }
        return QByteArrayView(m_head).first(std::min<qint64>(n, m_head.size()));
    }

    // Whether the data hold at least end bytes.
    bool reaches(qint64 end)
    {
        if (!m_stream)
            return end <= m_size;
        fill(end);
        return end <= m_head.size();
    }

    // Up to n bytes from offset on, fewer when the data end before; valid
    // until the next call.
    QByteArrayView from(qint64 offset, qint64 n)
    {
        if (m_stream) {
            fill(offset + n);
            return offset < m_head.size() ? QByteArrayView(m_head).sliced(offset, std::min(n, m_head.size() - offset))
                                          : QByteArrayView();
        }
        if (offset >= m_size)
            return {};
        if (!m_file)
            return m_whole.sliced(offset, std::min(n, m_size - offset));
        if (offset > m_position) {
            if (!m_file->seek(offset))
                throwReadError();
            m_position = offset;
        }
        m_tail.resize(0); // the room stays for the next block
        readInto(m_tail, std::min(n, m_size - offset));
        m_position += m_tail.size();
        return QByteArrayView(m_tail);
    }

private:
    // Appends up to n bytes of the file to out; throws EReadError when the system cannot read it.
    void readInto(QByteArray &out, qint64 n)
    {
        if (!m_file->read(out, n))
            throwReadError();
    }

    // Reads the stream on to its first end bytes, in whole blocks, or to its
    // end. A stream that runs on past the most bytes a picture can need is no
    // bitmap we read: what bounds a stream of gigabytes that starts as one.
    void fill(qint64 end)
    {
        const qint64 goal = std::min(end, kMaxBitmapBytes + 1);
        if (m_ended || m_head.size() >= goal)
            return;
        const qint64 wanted = (goal + InputFile::kBlockBytes - 1) / InputFile::kBlockBytes * InputFile::kBlockBytes
                              - m_head.size();
        const qsizetype before = m_head.size();
        if (!(*m_stream)(m_head, wanted))
            throwReadError();
        m_ended = m_head.size() - before < wanted;
        if (m_head.size() > kMaxBitmapBytes)
            throwInvalid();
    }

    QByteArrayView m_whole;
    InputFile *m_file = nullptr;
    const BitmapStreamRead *m_stream = nullptr;
    qint64 m_size = 0;     // of the whole data or the file; none for a stream
    QByteArray m_head;     // the file's first bytes: headers, masks, the colour table's used part; or all a stream gave
    QByteArray m_tail;     // the pixel data
    qint64 m_position = 0; // where the file is read next
    bool m_ended = false;  // the stream gave all it holds
};

// The most bytes of run-length data a picture can use: a stream in which
// every two-byte code or four-byte delta draws or passes at least one pixel,
// with a code to end each row and one to end the picture. Bytes beyond it
// are never read.
qint64 runLengthBound(const InfoHeader &header)
{
    return 4 * header.width * header.height + 4 * header.height + 2;
}

// Decodes the bitmap whose bytes come from source; throws as DecodeBitmap.
QImage decode(BitmapSource &source, qint64 maxPixels)
{
    if (source.head(1).isEmpty())
        return {};
    const QByteArrayView fileHeader = source.head(kFileHeaderSize + 4);
    if (fileHeader.size() < kFileHeaderSize)
        throwReadError();
    const auto *bytes = reinterpret_cast<const uchar *>(fileHeader.data());
    if (bytes[0] != 'B' || bytes[1] != 'M')
        throwInvalid();
    const quint32 offBits = le32(bytes + 10);
    if (fileHeader.size() < kFileHeaderSize + 4)
        throwReadError();
    const quint32 infoSize = le32(bytes + kFileHeaderSize);
    if (!headerKindOf(infoSize))
        throwInvalid();
    const QByteArrayView headers = source.head(kFileHeaderSize + infoSize);
    const InfoHeader header = readInfoHeader(reinterpret_cast<const uchar *>(headers.data()), headers.size());

    qint64 pos = kFileHeaderSize + header.size;
    std::array<quint32, 3> masks = header.masks;
    if (isBitfields(header) && header.size == kInfoHeaderSize) {
        const qint64 maskBytes = header.compression == kBiAlphaBitfields ? 16 : 12;
        const QByteArrayView withMasks = source.head(pos + maskBytes);
        if (withMasks.size() - pos < maskBytes)
            throwReadError();
        for (int i = 0; i < 3; ++i)
            masks[size_t(i)] = le32(reinterpret_cast<const uchar *>(withMasks.data()) + pos + 4 * i);
        pos += maskBytes;
    }
    std::array<Channel, 3> channels{};
    if (isBitfields(header)) {
        for (size_t i = 0; i < 3; ++i)
            channels[i] = channelOf(masks[i], header.bits);
    } else if (header.bits == 16) {
        channels = {channelOf(0x7C00, 16), channelOf(0x03E0, 16), channelOf(0x001F, 16)};
    }

    // The colour table: only its first 256 entries are used, but it must be
    // there whole, and the pixel data follow it.
    const int entrySize = header.kind == HeaderKind::Core ? 3 : 4;
    qint64 entries = header.kind == HeaderKind::Core ? 0 : header.colorsUsed;
    if (entries == 0 && header.bits <= 8)
        entries = qint64(1) << header.bits;
    const qint64 usedEntries = header.bits <= 8 ? std::min<qint64>(entries, 256) : 0;
    if (!source.reaches(pos + entries * entrySize))
        throwReadError();
    // Taken after reaches(), which moves a stream's bytes as they grow.
    const QByteArrayView withTable = source.head(pos + usedEntries * entrySize);
    if (withTable.size() < pos + usedEntries * entrySize)
        throwReadError();
    QList<QRgb> colors;
    if (header.bits <= 8)
        colors = colorTableOf(reinterpret_cast<const uchar *>(withTable.data()) + pos, usedEntries, entrySize,
                              header.bits);
    pos += entries * entrySize;
    // The offset can be bogus: it is used only when it points past the table and into the file.
    const qint64 start = (offBits >= pos && source.reaches(qint64(offBits) + 1)) ? qint64(offBits) : pos;

    if (header.width == 0 || header.height == 0)
        return {};
    if (header.width > maxPixels / header.height || header.height > std::numeric_limits<int>::max())
        throwOutOfMemory();

    QImage::Format format = QImage::Format_RGB32;
    if (header.bits == 1)
        format = QImage::Format_Mono;
    else if (header.bits <= 8)
        format = QImage::Format_Indexed8;
    QImage image(int(header.width), int(header.height), format);
    if (image.isNull())
        throwOutOfMemory();
    if (header.bits <= 8)
        image.setColorTable(colors);

    PixelData pixels;
    pixels.width = int(header.width);
    pixels.height = int(header.height);
    pixels.topDown = header.topDown;
    pixels.rowBytes = (header.width * header.bits + 7) / 8;
    pixels.stride = (header.width * header.bits + 31) / 32 * 4;
    if (header.compression == kBiRle8 || header.compression == kBiRle4) {
        const QByteArrayView data = source.from(start, runLengthBound(header));
        pixels.begin = reinterpret_cast<const uchar *>(data.data());
        pixels.size = data.size();
        image.fill(0);
        decodeRunLength(image, pixels, header.compression == kBiRle4);
    } else {
        decodeUncompressed(image, header, pixels, [&](int first, int count) {
            return source.from(start + first * pixels.stride, count * pixels.stride);
        }, channels);
    }
    return image;
}

// The picture that decodeFrom() gives, a failed allocation reported as
// the system's out-of-memory error.
template <typename Decode>
QImage outOfMemoryAsError(Decode decodeFrom)
{
    try {
        return decodeFrom();
    } catch (const std::bad_alloc &) {
        throwOutOfMemory();
    }
}

} // namespace

QImage DecodeBitmap(QByteArrayView data, qint64 maxPixels)
{
    return outOfMemoryAsError([&] {
        BitmapSource source(data);
        return decode(source, maxPixels);
    });
}

QImage ReadBitmapFile(const QString &path)
{
    InputFile file(path);
    if (file.status() != InputFile::Status::Open) {
        const QString full = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(full, file.errorText()));
    }
    if (file.size() == 0)
        return ReadBitmapStream([&file](QByteArray &out, qint64 maxBytes) { return file.read(out, maxBytes); });
    return outOfMemoryAsError([&] {
        BitmapSource source(file);
        return decode(source, kMaxBitmapPixels);
    });
}

QImage ReadBitmapStream(const BitmapStreamRead &read)
{
    return outOfMemoryAsError([&] {
        BitmapSource source(read);
        return decode(source, kMaxBitmapPixels);
    });
}

QImage ReadBitmapResource(const QString &resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeBitmap(file.readAll());
}

QImage TransparentPicture(const QImage &decoded)
{
    if (decoded.isNull())
        return {};
    const int width = decoded.width();
    const int height = decoded.height();
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        throwOutOfMemory();

    const QImage::Format format = decoded.format();
    if (format == QImage::Format_Mono || format == QImage::Format_Indexed8) {
        // Through the colour table: each index maps to its colour or to clear.
        std::array<QRgb, 256> colors;
        colors.fill(kBlack);
        const QList<QRgb> table = decoded.colorTable();
        for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 256); ++i)
            colors[size_t(i)] = table[i] | kBlack;
        const QRgb key = format == QImage::Format_Mono ? kWhite : colors[decoded.constScanLine(height - 1)[0]];
        for (QRgb &color : colors)
            color = color == key ? kClear : color;
        for (int y = 0; y < height; ++y) {
            const uchar *in = decoded.constScanLine(y);
            auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
            if (format == QImage::Format_Indexed8) {
                for (int x = 0; x < width; ++x)
                    out[x] = colors[in[x]];
            } else {
                for (int x = 0; x < width; ++x)
                    out[x] = colors[(in[x >> 3] >> (7 - (x & 7))) & 1];
            }
        }
        return result;
    }

    const QImage rgb = decoded.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        throwOutOfMemory();
    const QRgb key = reinterpret_cast<const QRgb *>(rgb.constScanLine(height - 1))[0] | kBlack;
    for (int y = 0; y < height; ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb color = in[x] | kBlack;
            out[x] = color == key ? kClear : color;
        }
    }
    return result;
}
