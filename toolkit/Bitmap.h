#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

// Our reader of Windows and OS/2 device-independent bitmaps ("map.bmp").
//
// The decoded picture comes in the format that holds its pixels most
// directly: QImage::Format_Mono for 1 bit per pixel (and only for that),
// Format_Indexed8 for 4 and 8 bits and the two run-length encodings, and
// Format_RGB32 for 16, 24 and 32 bits. Rows are top to bottom whatever the
// file's row order.

// Largest picture we allocate, in pixels; a larger one is refused with EOSError.
inline constexpr qint64 kMaxBitmapPixels = qint64(1) << 26;

// Decodes the bytes of a whole file. Empty data give an empty (0 x 0) picture.
// Throws EReadError "Stream read error" for data that end inside the file
// header, the information header or the colour table; EInvalidGraphic
// "Bitmap image is not valid" for a file that is not a bitmap we can read;
// EOSError for a picture larger than maxPixels. Pixel data that end early
// are read as far as they go.
QImage DecodeBitmap(QByteArrayView data, qint64 maxPixels = kMaxBitmapPixels);

// Reads and decodes the file at path. Throws EFOpenError
// "Cannot open file "%s". %s" when it cannot be opened, else as DecodeBitmap.
QImage ReadBitmapFile(const QString &path);

// The picture as it is drawn: pixels of the transparent colour (the colour of
// the bottom-left pixel, or white for a picture of 1 bit per pixel) become
// fully transparent. Format_ARGB32_Premultiplied; empty for an empty picture.
QImage TransparentPicture(const QImage &decoded);
