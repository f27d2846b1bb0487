/*
 * Both readers refuse input with EInvalidGraphic, and a decoded picture is converted to
 * premultiplied ARGB.
 */
#include "toolkit/Bitmap.h"

#include "toolkit/Errors.h"

// Placeholder until the reader lands.
QImage DecodeBitmap(QByteArrayView, qint64) { throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid")); }
QImage ReadBitmapFile(const QString &) { throw EInvalidGraphic(QStringLiteral("Bitmap image is not valid")); }
// A null picture stays null.
QImage TransparentPicture(const QImage &decoded) { return decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied); }
