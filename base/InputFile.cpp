#include "base/InputFile.h"

#include <algorithm>

namespace {

constexpr qint64 kReadChunk = qint64(1) << 20;  // room added at a time when the size is not known
constexpr qint64 kLargestRead = qint64(1) << 30; // a count every platform's read call takes

} // namespace

bool InputFile::read(QByteArray &out, qint64 maxBytes)
{
    if (m_status != Status::Open)
        return false;
    qint64 left = maxBytes;
    while (left > 0) {
        // Room for what the file should still hold, never more than asked for.
        const qsizetype start = out.size();
        const qint64 expected = std::max<qint64>(m_size - m_position, 0);
        const qint64 chunk = std::min({left, std::max(expected, kReadChunk), kLargestRead});
        out.resize(start + qsizetype(chunk));
        const qint64 got = readSome(out.data() + start, chunk);
        out.resize(start + qsizetype(std::max<qint64>(got, 0)));
        if (got < 0)
            return false;
        if (got == 0)
            break;
        m_position += got;
        left -= got;
    }
    return true;
}

bool InputFile::seek(qint64 offset)
{
    if (m_status != Status::Open || offset < 0 || !seekTo(offset))
        return false;
    m_position = offset;
    return true;
}
