#!/usr/bin/python3
"""Writes the smallest Word files of the formats before Word 97 that LibreOffice opens: one
paragraph of text with default formatting, in a compound file whose FIB says Word 6.0 (nFib 101)
or Word 95 (nFib 104), or as a Word for Windows 2.0 file (no compound file). LibreOffice 7 can no
longer write these formats, so the test makes them here.

Usage: word_make_legacy.py word6|word95|word2 OUTPUT TEXT
"""
import struct
import sys

SECTOR = 512
END_OF_CHAIN = 0xFFFFFFFE
FREE = 0xFFFFFFFF
NO_STREAM = 0xFFFFFFFF


def compound_file(name, data):
    """A version 3 compound file holding one stream, at least 4096 bytes so that it needs no
    mini stream: header, one FAT sector, one directory sector, then the stream's sectors."""
    data = data.ljust(max(len(data), 4096), b"\0")
    count = (len(data) + SECTOR - 1) // SECTOR
    assert count + 2 <= SECTOR // 4
    fat = [0xFFFFFFFD, END_OF_CHAIN] + [2 + i + 1 for i in range(count - 1)] + [END_OF_CHAIN]
    fat += [FREE] * (SECTOR // 4 - len(fat))

    def entry(entry_name, kind, child, start, size):
        utf16 = entry_name.encode("utf-16-le") + b"\0\0"
        return (utf16.ljust(64, b"\0") + struct.pack("<HBB", len(utf16), kind, 1) +
                struct.pack("<III", NO_STREAM, NO_STREAM, child) + b"\0" * 36 +
                struct.pack("<IQ", start, size))

    unused = b"\0" * 64 + struct.pack("<HBB", 0, 0, 0) + struct.pack("<III", *[NO_STREAM] * 3)
    directory = (entry("Root Entry", 5, 1, END_OF_CHAIN, 0) + entry(name, 2, NO_STREAM, 2, len(data))
                 + 2 * unused.ljust(128, b"\0"))
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 +
              struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6 +
              struct.pack("<9I", 0, 1, 1, 0, 4096, END_OF_CHAIN, 0, END_OF_CHAIN, 0) +
              struct.pack("<I", 0) + struct.pack("<I", FREE) * 108)
    padded = data.ljust(count * SECTOR, b"\0")
    return header + struct.pack("<128I", *fat) + directory + padded


def formatting_page(fc_first, fc_last):
    """An FKP of one run that points at no properties: the defaults."""
    page = bytearray(SECTOR)
    struct.pack_into("<II", page, 0, fc_first, fc_last)
    page[SECTOR - 1] = 1
    return bytes(page)


def word_document(text, ident, nfib, fc_min, layout):
    """The FIB, the text, the character and paragraph FKPs (pages 2 and 3) and their bin tables.
    `layout` gives the FIB offsets of the bin tables' FC, the size of an LCB, and pnChpFirst."""
    chp_table, pap_table, lcb_format, pn_first = layout
    body = text.encode("cp1252")
    fc_mac = fc_min + len(body)
    stream = bytearray(0xA00)
    stream[fc_min:fc_mac] = body
    stream[0x400:0x600] = formatting_page(fc_min, fc_mac)
    stream[0x600:0x800] = formatting_page(fc_min, fc_mac)
    stream[0x800:0x80A] = struct.pack("<IIH", fc_min, fc_mac, 2)
    stream[0x810:0x81A] = struct.pack("<IIH", fc_min, fc_mac, 3)
    struct.pack_into("<HHHH", stream, 0, ident, nfib, 0, 0x0409)  # lid: English (US)
    struct.pack_into("<H", stream, 0x0C, nfib)  # nFibBack
    struct.pack_into("<II", stream, 0x18, fc_min, fc_mac)
    struct.pack_into("<I", stream, 0x20, len(stream))  # cbMac
    struct.pack_into("<I", stream, 0x34, len(body))  # ccpText
    struct.pack_into("<I" + lcb_format, stream, chp_table, 0x800, 10)
    struct.pack_into("<I" + lcb_format, stream, pap_table, 0x810, 10)
    struct.pack_into("<HHHH", stream, pn_first, 2, 3, 1, 1)  # pn and count of each bin table
    return bytes(stream)


# Word 6 and 95 keep 32-bit LCBs; Word 2 16-bit ones, so its later fields sit elsewhere.
WORD6_LAYOUT = (0xB8, 0xC0, "I", 0x18A)
WORD2_LAYOUT = (0xA0, 0xA6, "H", 0x13E)


def main(kind, output, text):
    text += "\r"  # the paragraph's mark
    if kind == "word2":
        data = word_document(text, 0xA5DB, 0x2D, 0x180, WORD2_LAYOUT)
    else:
        data = compound_file("WordDocument", word_document(
            text, 0xA5DC, 101 if kind == "word6" else 104, 0x300, WORD6_LAYOUT))
    with open(output, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:4])
