#include "base/Bitmap.h"
#include "base/Errors.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr qint64 kFuzzMaxPixels = qint64(1) << 20; // keeps each input quick

} // namespace

// Feeds the bytes to the bitmap reader and draws a picture it accepts. Only
// our own errors are expected; anything else ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const QImage image = DecodeBitmap(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)),
                                          kFuzzMaxPixels);
        const QImage drawn = TransparentPicture(image);
        if (drawn.size() != image.size() || (!drawn.isNull() && drawn.format() != QImage::Format_ARGB32_Premultiplied))
            __builtin_trap();
    } catch (const Exception &) {
    }
    return 0;
}
