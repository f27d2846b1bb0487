#!/usr/bin/env python3
"""Writes the small bitmap files that tst_bitmap reads.

Every file is laid out by hand, byte by byte: the headers from their fields,
the pixel data as literal bytes, so that the files do not depend on any
encoder. Run it in this folder after changing a case; the files are committed.
"""
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent


def file_header(offset, size=0, magic=b"BM"):
    return magic + struct.pack("<IHHI", size, 0, 0, offset)


def info_header(width, height, bits, compression=0, colors_used=0, planes=1, size=40, extra=b""):
    fields = struct.pack("<IiiHHIIiiII", size, width, height, planes, bits, compression, 0,
                         2835, 2835, colors_used, 0)
    fields += extra
    return fields + bytes(size - len(fields))


def core_header(width, height, bits, planes=1):
    return struct.pack("<IHHHH", 12, width, height, planes, bits)


def table4(colors):
    """Windows colour table: (r, g, b) as B, G, R, 0."""
    return b"".join(bytes([b, g, r, 0]) for r, g, b in colors)


def table3(colors):
    """OS/2 core colour table: (r, g, b) as B, G, R."""
    return b"".join(bytes([b, g, r]) for r, g, b in colors)


def bitmap(header, table=b"", pixels=b"", offset=None, magic=b"BM", gap=b""):
    head_len = 14 + len(header) + len(table)
    if offset is None:
        offset = head_len + len(gap)
    body = header + table + gap + pixels
    return file_header(offset, 14 + len(body), magic) + body


def hexbytes(text):
    return bytes.fromhex(text)


PALETTE6 = [(10, 20, 30), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255), (128, 64, 32)]
RLE_PALETTE = [(9, 9, 9), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
MONO_PALETTE = [(0, 0, 128), (255, 255, 255)]

PIX24_3x2 = hexbytes("030201 0080FA FF0000 000000" "FFFFFF 332211 000000 000000")


def fixtures():
    f = {}
    # --- valid pictures, one per depth and compression -------------------
    # 5 x 3, 1 bit; rows top to bottom 10101 / 01100 / 11110. Bits past the
    # width and the row padding are junk on purpose.
    f["mono_5x3.bmp"] = bitmap(info_header(5, 3, 1), table4(MONO_PALETTE),
                               hexbytes("F7AABBCC" "63000000" "ACFFFFFF"))
    # 3 x 2, 4 bits, six colours: 1 2 3 / 4 5 7 (7 lies beyond the table).
    f["indexed4_3x2.bmp"] = bitmap(info_header(3, 2, 4, colors_used=6), table4(PALETTE6),
                                   hexbytes("457FEEEE" "123FEEEE"))
    # 3 x 2, 8 bits, six colours: 0 1 2 / 3 200 5 (200 lies beyond the table).
    f["indexed8_3x2.bmp"] = bitmap(info_header(3, 2, 8, colors_used=6), table4(PALETTE6),
                                   hexbytes("03C80599" "00010299"))
    # 3 x 2, 16 bits 5-5-5: red (top bit set) green blue / (1,2,3) white black.
    f["rgb555_3x2.bmp"] = bitmap(info_header(3, 2, 16),
                                 pixels=hexbytes("4304FF7F0000EEEE" "00FCE0031F00EEEE"))
    # 3 x 2, 16 bits 5-6-5 through BI_BITFIELDS masks after a 40-byte header.
    masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    f["bitfields565_3x2.bmp"] = bitmap(info_header(3, 2, 16, compression=3), masks565,
                                       hexbytes("2108FFFF1084EEEE" "00F8E0071F00EEEE"))
    # 2 x 1, 16 bits 4-4-4 with the masks inside a 108-byte V4 header.
    v4 = info_header(2, 1, 16, compression=3, size=108,
                     extra=struct.pack("<IIII", 0x0F00, 0x00F0, 0x000F, 0xF000))
    f["v4_rgb444_2x1.bmp"] = bitmap(v4, pixels=hexbytes("810F0000"))
    # 3 x 2, 24 bits: (1,2,3) (250,128,0) (0,0,255) / white (17,34,51) black.
    f["rgb24_3x2.bmp"] = bitmap(info_header(3, 2, 24),
                                pixels=hexbytes("FFFFFF332211000000000000" "0302010080FAFF0000000000"))
    # 3 x 2, 32 bits plain, the fourth byte set to junk: the same colours.
    f["rgb32_3x2.bmp"] = bitmap(info_header(3, 2, 32),
                                pixels=hexbytes("FFFFFF00332211FF00000080" "030201110080FA22FF000033"))
    # 3 x 2, 32 bits 10-10-10 with an alpha mask, in a 124-byte V5 header.
    v5 = info_header(3, 2, 32, compression=3, size=124,
                     extra=struct.pack("<IIII", 0x000003FF, 0x000FFC00, 0x3FF00000, 0xC0000000))
    f["v5_bitfields1010102_3x2.bmp"] = bitmap(
        v5, pixels=struct.pack("<6I", 0xFFFFFFFF, 0x00000000, 0x00C02004,
                               0x000803FF, 0x000FFC00, 0x3FF00000))
    # 5 x 4, RLE8: runs, an absolute stretch with its pad byte, deltas right
    # and up, a run cut at the row's end, end of bitmap, junk after it.
    f["rle8_5x4.bmp"] = bitmap(info_header(5, 4, 8, compression=1, colors_used=4), table4(RLE_PALETTE),
                               hexbytes("0301 0003020302 00 0000"
                                        "00020100 0103 00020201 0102 0000"
                                        "0702 0001 0503"))
    # 5 x 4, RLE8 of one-pixel deltas and row ends, one pixel drawn a row:
    # four bytes a pixel passed, the top row's pixel drawn by the last code.
    delta = "00020100"
    f["rle8_deltas_5x4.bmp"] = bitmap(info_header(5, 4, 8, compression=1, colors_used=4), table4(RLE_PALETTE),
                                      hexbytes("0101" + delta * 4 + "0000"
                                               + delta + "0102" + delta * 3 + "0000"
                                               + delta * 3 + "0103" + delta + "0000"
                                               + delta * 4 + "0101" "0001"))
    # 5 x 2, RLE4: a run of alternating nibbles, absolute stretches of 3
    # pixels (no pad) and 5 pixels (one pad byte).
    f["rle4_5x2.bmp"] = bitmap(info_header(5, 2, 4, compression=2, colors_used=4), table4(RLE_PALETTE),
                               hexbytes("0312 00033210 0000" "0005 01230F 00 0001"))
    # 3 x 2, OS/2 1.x core header, 4 bits, 16 three-byte colours: 0 1 2 / 15 3 4.
    os2_colors = [(i * 16, 255 - i * 16, i) for i in range(16)]
    f["os2_core_4bit_3x2.bmp"] = bitmap(core_header(3, 2, 4), table3(os2_colors),
                                        hexbytes("F3400000" "01200000"))
    # 2 x 2, OS/2 2.x 16-byte header, 8 bits, 256 colours: 0 255 / 1 2.
    os2v2_colors = [(i, 0, 255 - i) for i in range(256)]
    os2v2 = struct.pack("<IiiHH", 16, 2, 2, 1, 8)
    f["os2_v2_16_8bit_2x2.bmp"] = bitmap(os2v2, table4(os2v2_colors), hexbytes("01020000" "00FF0000"))
    # 3 x 2, 24 bits, top-down (negative height): rows stored top first.
    f["top_down_rgb24_3x2.bmp"] = bitmap(info_header(3, -2, 24), pixels=PIX24_3x2)
    # 3 x 3, 24 bits, pixel data that stop inside the second row.
    f["cut_short_rgb24_3x3.bmp"] = bitmap(info_header(3, 3, 24),
                                          pixels=hexbytes("0A141E 28323C 46505A 000000" "010203 04"))
    # 3 x 4, 8 bits, only the bottom row's data present.
    f["cut_short_indexed8_3x4.bmp"] = bitmap(info_header(3, 4, 8, colors_used=6), table4(PALETTE6),
                                             hexbytes("010203"))
    # 2 x 1, 8 bits, bfOffBits past the end of the file: pixels follow the table.
    f["offset_past_end_2x1.bmp"] = bitmap(info_header(2, 1, 8, colors_used=6), table4(PALETTE6),
                                          hexbytes("03040000"), offset=9999)
    # 2 x 1, 8 bits, bfOffBits inside the colour table: pixels follow the table.
    f["offset_inside_table_2x1.bmp"] = bitmap(info_header(2, 1, 8, colors_used=6), table4(PALETTE6),
                                              hexbytes("03040000"), offset=60)
    # 2 x 1, 8 bits, bfOffBits one byte before the file's end, at its end and one byte past it: pixels
    # 3 4 follow the table, and the last byte (in the row's padding) is index 5.
    at_end = len(bitmap(info_header(2, 1, 8, colors_used=6), table4(PALETTE6), hexbytes("03040005")))
    for name, offset in (("offset_before_end_2x1.bmp", at_end - 1), ("offset_at_end_2x1.bmp", at_end),
                         ("offset_just_past_end_2x1.bmp", at_end + 1)):
        f[name] = bitmap(info_header(2, 1, 8, colors_used=6), table4(PALETTE6), hexbytes("03040005"), offset=offset)
    # 2 x 1, 8 bits, a gap of junk between the table and bfOffBits.
    f["offset_after_gap_2x1.bmp"] = bitmap(info_header(2, 1, 8, colors_used=6), table4(PALETTE6),
                                           hexbytes("05010000"), gap=hexbytes("0203DEAD"))
    # 0 x 5: a valid header without pixels.
    f["zero_width.bmp"] = bitmap(info_header(0, 5, 24))

    # --- files that end too early ----------------------------------------
    f["empty.bmp"] = b""
    f["short_file_header.bmp"] = b"BM" + bytes(8)
    f["no_header_size.bmp"] = file_header(54) + b"\x28\x00"
    f["truncated_info_header.bmp"] = file_header(54) + info_header(3, 2, 24)[:20]
    whole8 = bitmap(info_header(2, 2, 8), table4([(i, i, i) for i in range(256)]), hexbytes("0000000000000000"))
    f["truncated_color_table.bmp"] = whole8[:14 + 40 + 100 * 4 + 2]
    f["truncated_core_color_table.bmp"] = bitmap(core_header(2, 2, 8), table3(os2_colors))
    f["truncated_masks.bmp"] = bitmap(info_header(3, 2, 16, compression=3), struct.pack("<II", 0xF800, 0x07E0))
    f["huge_colors_used.bmp"] = bitmap(info_header(1, 1, 24, colors_used=0xFFFFFFFF), pixels=hexbytes("00000000"))

    # --- files that are no bitmap we read --------------------------------
    f["bad_magic.bmp"] = bitmap(info_header(3, 2, 24), pixels=PIX24_3x2, magic=b"BA")
    f["planes_2.bmp"] = bitmap(info_header(3, 2, 24, planes=2), pixels=PIX24_3x2)
    f["planes_0_core.bmp"] = bitmap(core_header(3, 2, 24, planes=0), pixels=PIX24_3x2)
    f["header_size_100.bmp"] = bitmap(info_header(3, 2, 24, size=100), pixels=PIX24_3x2)
    f["header_size_8.bmp"] = bitmap(struct.pack("<IHH", 8, 3, 2), pixels=PIX24_3x2)
    f["bits_2.bmp"] = bitmap(info_header(3, 2, 2), table4(PALETTE6[:4]), hexbytes("00000000" "00000000"))
    f["bits_0.bmp"] = bitmap(info_header(3, 2, 0), pixels=PIX24_3x2)
    f["jpeg_compression.bmp"] = bitmap(info_header(3, 2, 24, compression=4), pixels=PIX24_3x2)
    f["compression_99.bmp"] = bitmap(info_header(3, 2, 24, compression=99), pixels=PIX24_3x2)
    f["rle8_with_4_bits.bmp"] = bitmap(info_header(3, 2, 4, compression=1), table4(PALETTE6), hexbytes("0001"))
    f["rle4_with_8_bits.bmp"] = bitmap(info_header(3, 2, 8, compression=2), table4(PALETTE6), hexbytes("0001"))
    f["top_down_rle8.bmp"] = bitmap(info_header(3, -2, 8, compression=1, colors_used=6), table4(PALETTE6),
                                    hexbytes("0301 0000 0302 0001"))
    f["negative_width.bmp"] = bitmap(info_header(-3, 2, 24), pixels=PIX24_3x2)
    f["bitfields_24_bits.bmp"] = bitmap(info_header(3, 2, 24, compression=3),
                                        struct.pack("<III", 0xFF0000, 0xFF00, 0xFF), PIX24_3x2)
    f["noncontiguous_mask.bmp"] = bitmap(info_header(3, 2, 16, compression=3),
                                         struct.pack("<III", 0xF801, 0x07E0, 0x001E), bytes(16))
    f["mask_beyond_16_bits.bmp"] = bitmap(info_header(3, 2, 16, compression=3),
                                          struct.pack("<III", 0x1F0000, 0x07E0, 0x001F), bytes(16))
    os2_64 = struct.pack("<IiiHHI", 64, 3, 2, 1, 1, 3) + bytes(64 - 20)
    f["os2_huffman.bmp"] = bitmap(os2_64, table4(MONO_PALETTE), bytes(8))

    # --- files too large to create ---------------------------------------
    f["too_large_100000x100000.bmp"] = bitmap(info_header(100000, 100000, 24))
    f["too_large_top_down_min_height.bmp"] = bitmap(info_header(1, -2147483648, 24))
    # Decodes (2^26 pixels, the cap, no pixel data), but its see-through copy
    # of 2^26 four-byte pixels in one row is more than a picture can hold.
    f["late_failure_67108864x1_8bit.bmp"] = bitmap(info_header(1 << 26, 1, 8), table4(PALETTE6 * 42 + PALETTE6[:4]))
    return f


def main():
    for name, data in fixtures().items():
        (HERE / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
