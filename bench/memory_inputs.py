#!/usr/bin/env python3
"""Writes the inputs of bench/memory_run-bench into the folder given: each the smallest file of
its kind that once made a worker hold more than a gigabyte. The pictures come from libvips'
command line; PDFs and packages are written here byte by byte."""
import os
import struct
import subprocess
import sys
import zipfile
import zlib


def pdf(image_dict: bytes, data: bytes) -> bytes:
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] "
        b"/Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
    ]
    content = b"q 160 0 0 160 20 20 cm /Im1 Do Q"
    out = bytearray(b"%PDF-1.7\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    for body, stream in ((b"<< /Length %d >>" % len(content), content),
                         (image_dict[:-2] + b" /Length %d >>" % len(data), data)):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nstream\n%s\nendstream\nendobj\n" % (len(offsets), body, stream)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(offsets) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(offsets) + 1, xref)
    return bytes(out)


def jbig2_segment(number: int, kind: int, data: bytes) -> bytes:
    # Header: number, flags (type), no referred-to segments, page 1, data length.
    return struct.pack(">IBBBI", number, kind, 0, 1, len(data)) + data


def jbig2_page(width: int, height: int) -> bytes:
    """A page and an immediate generic region over all of it, MMR coded, with a few bytes."""
    info = struct.pack(">IIIIBH", width, height, 0, 0, 0, 0)
    region = struct.pack(">IIIIB", width, height, 0, 0, 0) + bytes([1]) + bytes(64)
    return (jbig2_segment(0, 48, info) + jbig2_segment(1, 38, region) +
            jbig2_segment(2, 49, b""))


def jpx_claiming(path: str, side: int) -> bytes:
    """A small JP2 file whose header and SIZ marker claim a single tile of side x side."""
    subprocess.run(["vips", "black", path + ".v", "64", "64", "--bands", "3"], check=True)
    subprocess.run(["vips", "jp2ksave", path + ".v", path + ".jp2",
                    "--tile-width", "64", "--tile-height", "64"],
                   check=True)
    data = bytearray(open(path + ".jp2", "rb").read())
    os.remove(path + ".v")
    os.remove(path + ".jp2")
    siz = data.find(b"\xff\x51")
    # Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz after the marker, its length and Rsiz.
    struct.pack_into(">IIIIII", data, siz + 6, side, side, 0, 0, side, side)
    ihdr = data.find(b"ihdr")
    struct.pack_into(">II", data, ihdr + 4, side, side)
    return bytes(data)


def png_file(vips_image: str, path: str) -> bytes:
    subprocess.run(["vips", "pngsave", vips_image, path], check=True)
    data = open(path, "rb").read()
    os.remove(path)
    return data


def docx(path: str, media: dict) -> None:
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml",
                   '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/'
                   'package/2006/content-types"><Default Extension="png" ContentType="image/png"/>'
                   '</Types>')
        z.writestr("word/document.xml", "<w:document/>")
        for name, data in media.items():
            z.writestr("word/media/" + name, data)


def claim_size(path: str, name: bytes, size: int) -> None:
    """Writes `size` as the uncompressed size of entry `name` in its local and central headers."""
    data = bytearray(open(path, "rb").read())
    for signature, name_at, size_at in ((b"PK\x03\x04", 30, 22), (b"PK\x01\x02", 46, 24)):
        at = data.find(signature)
        while data[at + name_at:at + name_at + len(name)] != name:
            at = data.find(signature, at + 4)
        struct.pack_into("<I", data, at + size_at, size)
    open(path, "wb").write(data)


def main() -> None:
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    side = 16384

    flate = b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB " \
            b"/BitsPerComponent 8 /Filter /FlateDecode >>" % (side, side)
    open(f"{out}/flate-declared.pdf", "wb").write(pdf(flate, zlib.compress(b"\0" * 4096, 9)))

    jbig2 = b"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask false " \
            b"/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode >>"
    open(f"{out}/jbig2-page.pdf", "wb").write(pdf(jbig2, jbig2_page(60000, 60000)))

    jpx = b"<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB " \
          b"/BitsPerComponent 8 /Filter /JPXDecode >>"
    open(f"{out}/jpx-tile.pdf", "wb").write(pdf(jpx, jpx_claiming(f"{out}/jpx", side)))

    ccitt = b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray " \
            b"/BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns %d " \
            b"/Rows %d >> >>" % (side, side, side, side)
    open(f"{out}/ccitt-blank.pdf", "wb").write(pdf(ccitt, b"\0" * 64))

    # Content does not matter: a progressive decoder holds every coefficient, an interlaced one
    # every pixel. Quality 90 keeps the JPEG's colour at full resolution.
    subprocess.run(["vips", "black", f"{out}/rgb.v", str(side), str(side), "--bands", "3"],
                   check=True)
    subprocess.run(["vips", "jpegsave", f"{out}/rgb.v", f"{out}/progressive.jpg",
                    "--interlace", "--Q", "90"], check=True)
    subprocess.run(["vips", "pngsave", f"{out}/rgb.v", f"{out}/interlaced.png", "--interlace"],
                   check=True)
    os.remove(f"{out}/rgb.v")

    subprocess.run(["vips", "black", f"{out}/small.v", "64", "64", "--bands", "3"], check=True)
    small = png_file(f"{out}/small.v", f"{out}/small.png")
    os.remove(f"{out}/small.v")
    # Behind the image's end, where no decoder looks; a media entry may hold 256 MiB.
    padding = b"\0" * (200 << 20)
    docx(f"{out}/padded-pngs.docx", {f"image{i}.png": small + padding for i in (1, 2, 3)})

    declared = f"{out}/declared-size.docx"
    docx(declared, {"image1.png": small})
    claim_size(declared, b"word/media/image1.png", 250 << 20)

if __name__ == "__main__":
    main()
