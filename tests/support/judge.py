#!/usr/bin/python3
"""Judges what Trelvo wrote with readers that share no code with it.

json FILE      Reads JSON Lines strictly (UTF-8, one object per line, no NaN, no repeated keys)
               and prints each value as "line<TAB>key<TAB>kind<TAB>hex of its UTF-8 text", with
               kinds s(tring), n(umber), b(oolean), z (null) and a list of strings as key[i].
picture A B    Decodes the original A and the copy B with Pillow (HEIF through libheif's
               heif-convert) and prints the copy's width and height, the mean absolute difference
               (0..255) between the copy and the original resized to the copy's size, the copy's
               format as Pillow names it (HEIF for HEIF) and its number of channels.
picture-info F...
               For each picture, one line: its format (as for picture), Pillow's mode (HEIF's as
               heif-convert decodes it), width, height, channels (a palette's expanded), frames,
               EXIF orientation (0 without one; HEIF's own rotation is applied by its decoder),
               the SHA-256 of its embedded ICC profile ("-" without one; a BMP's read from its
               header, which Pillow does not), its lowest alpha (-1 without alpha) and the EXIF
               tags of its first directory as hexadecimal numbers joined by commas ("-" without);
               "unreadable:" and why for a picture that does not decode.
pixels A B     Decodes A and B with Pillow and prints the largest difference of a visible sample
               ("inf" for pictures of other sizes or layouts): colour under a fully transparent
               pixel does not count, 16-bit colour (which Pillow reads as 8-bit, and 16-bit grey
               with alpha as RGBA) compares as 8 bits, 16-bit grey at 16 bits.
pdf A B        Renders every page of the original A and the copy B with MuPDF's mutool at 36 dpi and
               prints the page count and the largest mean absolute difference of a page.
package F      Lists the media pictures of an Office package with their sizes: "name w h".
"""
import hashlib
import io
import json
import os
import subprocess
import sys
import tempfile
import zipfile

import numpy
from PIL import Image, ImageChops, ImageStat


def strict_pairs(pairs):
    keys = [k for k, _ in pairs]
    if len(keys) != len(set(keys)):
        raise ValueError("repeated key")
    return dict(pairs)


def refuse_constant(name):
    raise ValueError("not JSON: " + name)


def hexed(text):
    return text.encode("utf-8", "surrogatepass").hex()


def emit(line, key, value):
    if isinstance(value, bool):
        print(f"{line}\t{key}\tb\t{hexed(str(value).lower())}")
    elif value is None:
        print(f"{line}\t{key}\tz\t")
    elif isinstance(value, (int, float)):
        print(f"{line}\t{key}\tn\t{hexed(repr(value))}")
    elif isinstance(value, str):
        print(f"{line}\t{key}\ts\t{hexed(value)}")
    elif isinstance(value, list):
        print(f"{line}\t{key}\tl\t{hexed(str(len(value)))}")
        for i, item in enumerate(value):
            emit(line, f"{key}[{i}]", item)
    else:
        raise ValueError("unexpected value for " + key)


def judge_json(path):
    text = open(path, "rb").read().decode("utf-8")
    if text and not text.endswith("\n"):
        raise ValueError("the last line is not complete")
    for number, line in enumerate(text.splitlines()):
        obj = json.loads(line, object_pairs_hook=strict_pairs, parse_constant=refuse_constant)
        if not isinstance(obj, dict):
            raise ValueError("a line is not an object")
        for key, value in obj.items():
            emit(number, key, value)


def opened(path, folder, tag):
    """The picture and its format; HEIF, which Pillow cannot read, decoded by heif-convert."""
    with open(path, "rb") as f:
        head = f.read(12)
    if head[4:8] == b"ftyp" and head[8:12] in (b"heic", b"heix", b"mif1", b"msf1", b"heim", b"heis"):
        png = os.path.join(folder, tag + ".png")
        subprocess.run(["heif-convert", path, png], check=True, capture_output=True)
        return Image.open(png), "HEIF"
    picture = Image.open(path)
    return picture, picture.format


def expanded(picture):
    """The picture with a palette expanded to the colours (and transparency) it stands for."""
    if picture.mode == "P":
        return picture.convert("RGBA" if "transparency" in picture.info else picture.palette.mode)
    if picture.mode == "PA":
        return picture.convert("RGBA")
    return picture


def judge_picture(original, copy):
    with tempfile.TemporaryDirectory() as folder:
        a, _ = opened(original, folder, "a")
        b, kind = opened(copy, folder, "b")
        with a, b:
            bands = len(expanded(b).getbands())
            a = a.convert("RGB")
            b = b.convert("RGB")
            a = a.resize(b.size, Image.LANCZOS)
            mean = ImageStat.Stat(ImageChops.difference(a, b)).mean
            print(b.size[0], b.size[1], sum(mean) / len(mean), kind, bands)


def bmp_profile(path):
    """The profile that a BITMAPV5HEADER embeds: CSType "MBED", data at an offset from the header."""
    with open(path, "rb") as f:
        data = f.read()
    if int.from_bytes(data[14:18], "little") < 124 or data[70:74] != b"MBED"[::-1]:
        return None
    at = 14 + int.from_bytes(data[126:130], "little")
    return data[at:at + int.from_bytes(data[130:134], "little")]


def facts(path, folder, tag):
    picture, kind = opened(path, folder, tag)
    with picture:
        frames = getattr(picture, "n_frames", 1)
        icc = bmp_profile(path) if kind == "BMP" else picture.info.get("icc_profile")
        icc = hashlib.sha256(icc).hexdigest() if icc else "-"
        exif = {} if kind == "HEIF" else picture.getexif()
        tags = ",".join(f"{tag:x}" for tag in sorted(exif)) or "-"
        full = expanded(picture)
        bands = len(full.getbands())
        alpha = full.getchannel("A").getextrema()[0] if "A" in full.getbands() else -1
        return [kind, picture.mode, picture.size[0], picture.size[1], bands, frames,
                exif.get(0x0112, 0), icc, alpha, tags]


def picture_info(paths):
    with tempfile.TemporaryDirectory() as folder:
        for number, path in enumerate(paths):
            try:
                print(*facts(path, folder, str(number)))
            except Exception as error:  # one picture that does not decode spoils no other's line
                print("unreadable:", str(error).replace("\n", " "))


def visible_samples(path):
    picture = expanded(Image.open(path))
    if picture.mode == "1":
        picture = picture.convert("L")
    samples = numpy.asarray(picture, dtype=numpy.float64)
    if samples.ndim == 2:
        samples = samples[:, :, numpy.newaxis]
    if "A" in picture.getbands():
        alpha = samples[:, :, -1:]
        samples = numpy.concatenate([samples[:, :, :-1] * alpha / 255, alpha], axis=2)
    return samples


def with_colour_bands(samples):
    """Grey and alpha as RGBA, as Pillow reads 16-bit grey with alpha."""
    return numpy.concatenate([samples[:, :, :1]] * 3 + [samples[:, :, 1:]], axis=2)


def judge_pixels(a, b):
    first = visible_samples(a)
    second = visible_samples(b)
    bands = (first.shape[2], second.shape[2])
    if bands == (2, 4):
        first = with_colour_bands(first)
    elif bands == (4, 2):
        second = with_colour_bands(second)
    if first.shape != second.shape:
        print("inf")
    else:
        print(numpy.abs(first - second).max())


def rendered_pages(path, folder, tag):
    pattern = os.path.join(folder, tag + "-%d.png")
    subprocess.run(["mutool", "draw", "-q", "-r", "36", "-o", pattern, path],
                   check=True, capture_output=True)
    pages = []
    while os.path.exists(pattern % (len(pages) + 1)):
        pages.append(pattern % (len(pages) + 1))
    return pages


def judge_pdf(original, copy):
    with tempfile.TemporaryDirectory() as folder:
        a_pages = rendered_pages(original, folder, "a")
        b_pages = rendered_pages(copy, folder, "b")
        if len(a_pages) != len(b_pages) or not a_pages:
            raise ValueError(f"{len(a_pages)} pages became {len(b_pages)}")
        worst = 0.0
        for a_path, b_path in zip(a_pages, b_pages):
            with Image.open(a_path) as a, Image.open(b_path) as b:
                if a.size != b.size:
                    raise ValueError("a page changed its size")
                mean = ImageStat.Stat(ImageChops.difference(a.convert("RGB"), b.convert("RGB"))).mean
                worst = max(worst, sum(mean) / len(mean))
        print(len(a_pages), worst)


def judge_package(path):
    with zipfile.ZipFile(path) as z:
        if z.testzip() is not None:
            raise ValueError("a damaged entry")
        for name in z.namelist():
            if "/media/" in name:
                with Image.open(io.BytesIO(z.read(name))) as picture:
                    picture.load()
                    print(name, picture.size[0], picture.size[1])


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "json":
        judge_json(sys.argv[2])
    elif command == "picture":
        judge_picture(sys.argv[2], sys.argv[3])
    elif command == "picture-info":
        picture_info(sys.argv[2:])
    elif command == "pixels":
        judge_pixels(sys.argv[2], sys.argv[3])
    elif command == "pdf":
        judge_pdf(sys.argv[2], sys.argv[3])
    elif command == "package":
        judge_package(sys.argv[2])
    else:
        sys.exit("unknown command " + command)
