#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QString>

#include <functional>

// Our reader of Windows and OS/2 device-independent bitmaps ("map.bmp").
//
// The decoded picture comes in the format that holds its pixels most
// directly: QImage::Format_Mono for 1 bit per pixel (and only for that),
// Format_Indexed8 for 4 and 8 bits and the two run-length encodings, and
// Format_RGB32 for 16, 24 and 32 bits. Rows are top to bottom whatever the
// file's row order.
//
// What the reader takes:
// - information headers of 12 bytes (OS/2 1.x core header, 3-byte colour
//   table entries), 40, 52, 56, 108 and 124 bytes (Windows, 4-byte entries;
//   52 and 56 carry the colour masks inside), and every other size from 16 to
//   64 bytes (OS/2 2.x, 4-byte entries, fields past the header's end read 0);
// - 1, 4, 8, 16, 24 and 32 bits per pixel; 16 bits are 5-5-5 and 32 bits are
//   8-8-8 with the top byte unused, unless the file gives colour masks
//   (BI_BITFIELDS, or BI_ALPHABITFIELDS with a Windows header), which must be
//   runs of adjacent bits inside the pixel; each mask's value is scaled to
//   0..255 with rounding, and an empty mask gives 0. Alpha is never used: the
//   picture is opaque;
// - BI_RLE8 with 8 bits and BI_RLE4 with 4 bits, bottom-up only; runs and
//   absolute stretches that reach past the end of a row are cut there, and a
//   delta or end of line past the last row ends the picture;
// - bottom-up rows, and top-down rows (negative height) for uncompressed and
//   bit-field pictures.
// The colour table holds clrUsed entries, or 2^bits when clrUsed is 0 (none
// above 8 bits); only its first 2^bits entries are used, and pixel indices
// beyond it give black. Pixel data start at bfOffBits when that lies inside
// the file (an offset equal to the file's size does not) and not before the
// end of the colour table (and masks), else straight after them. bfSize and
// biSizeImage are not used. Run-length data past four bytes a pixel and a
// row (plus 2) are not read: every code that draws or passes a pixel fits
// in that.
// Pixels the file holds no data for (pixel data that end early, or pixels an
// RLE picture skips) are what all-zero bits give: colour table entry 0 in a
// Mono or Indexed8 picture, black in an RGB32 one. A width or height of 0
// gives an empty (0 x 0) picture.

// Largest picture we allocate, in pixels; a larger one is refused with EOSError.
inline constexpr qint64 kMaxBitmapPixels = qint64(1) << 26;

// The most bytes of a file that a picture we read can need: the headers, the
// used part of the colour table, and the largest pixel data under the pixel
// cap (run-length data of four bytes a pixel and a row, plus 2).
inline constexpr qint64 kMaxBitmapBytes = 14 + 124 + 256 * 4 + (4 * kMaxBitmapPixels + 4 * kMaxBitmapPixels + 2);

// Decodes the bytes of a whole file. Empty data give an empty (0 x 0) picture.
// Throws EReadError "Stream read error" for data that end inside the file
// header, the information header, the colour masks or the colour table;
// EInvalidGraphic "Bitmap image is not valid" for a file that is not a bitmap
// we can read (no "BM", a plane count other than 1, an unknown header size,
// bit count or compression, a compression that does not fit the bit count, a
// top-down RLE picture, a negative width, masks that are no run of bits);
// EOSError "System Error.  Code: %d.\r\n%s" (the system's number and text for
// a lack of memory: ENOMEM, or ERROR_NOT_ENOUGH_MEMORY on Windows) for a
// picture larger than maxPixels or one the memory cannot hold. Pixel data that
// end early are read as far as they go.
QImage DecodeBitmap(QByteArrayView data, qint64 maxPixels = kMaxBitmapPixels);

// Reads and decodes the file at path, as DecodeBitmap decodes its bytes.
// Throws EFOpenError "Cannot open file "%s". %s" (the absolute path, then the
// system's reason without trailing blanks, line breaks and full stops) when
// it cannot be opened or is no regular file (a folder, FIFO, device or
// socket, or a link to one), EReadError when reading it fails, else as
// DecodeBitmap. The bytes are copied into memory, never mapped, and only as
// far as the headers say the picture can use: the headers and the colour
// table's used part first, then no more pixel data than whole rows of the
// picture hold, a block of rows at a time (for run-length data four bytes a
// pixel and a row, at once), and none at all for a picture over the pixel
// cap. Every size and offset the headers claim is weighed against the
// file's size as it was opened, not found by reading: a colour table that
// reaches past the end is refused at once, and what the picture does not use
// (the rest of the colour table, bytes before the pixel offset) is passed
// over unread, so that a sparse file of gigabytes reads at once. A file that
// reports a size of 0 (one under /proc, or a link to one) is read as
// ReadBitmapStream reads a stream. A file that another program shortens
// meanwhile reads as a file that ends early.
QImage ReadBitmapFile(const QString &path);

// Reads and decodes a bitmap from a stream of no known size, front to back:
// read(out, n) appends up to n more bytes to out, fewer only at the end of
// the stream, and returns false when reading fails (EReadError). The bytes are
// read into memory only as far as the headers say the picture can use, as
// from a file of those bytes, and never more than kMaxBitmapBytes: a picture
// whose headers, colour table or pixel offset would need bytes past that,
// from a stream that runs on past it, throws EInvalidGraphic. Else the
// picture is that of a file of the stream's bytes.
// The reader of a stream of no known size, as ReadBitmapStream takes it.
using BitmapStreamRead = std::function<bool(QByteArray &out, qint64 maxBytes)>;
QImage ReadBitmapStream(const BitmapStreamRead &read);

// Decodes the bitmap compiled into the program at resource (":/..."), as
// DecodeBitmap; an empty picture when there is none.
QImage ReadBitmapResource(const QString &resource);

// The picture as it is drawn: pixels of the transparent colour (the colour of
// the bottom-left pixel, or white for a picture of 1 bit per pixel) become
// fully transparent. Format_ARGB32_Premultiplied; empty for an empty picture.
// Only the red, green and blue of a pixel count, and only an exact match.
QImage TransparentPicture(const QImage &decoded);
