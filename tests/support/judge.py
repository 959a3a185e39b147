#!/usr/bin/python3
"""Judges what Trelvo wrote with readers that share no code with it.

json FILE      Reads JSON Lines strictly (UTF-8, one object per line, no NaN, no repeated keys)
               and prints each value as "line<TAB>key<TAB>kind<TAB>hex of its UTF-8 text", with
               kinds s(tring), n(umber), b(oolean), z (null) and a list of strings as key[i].
picture A B    Decodes the original A and the copy B with Pillow (HEIF through libheif's
               heif-convert) and prints the copy's width and height, the mean absolute difference
               (0..255) between the copy and the original resized to the copy's size, the copy's
               format as Pillow names it (HEIF for HEIF) and its number of channels.
pdf A B        Renders every page of the original A and the copy B with MuPDF's mutool at 36 dpi and
               prints the page count and the largest mean absolute difference of a page.
package F      Lists the media pictures of an Office package with their sizes: "name w h".
"""
import io
import json
import os
import subprocess
import sys
import tempfile
import zipfile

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


def judge_picture(original, copy):
    with tempfile.TemporaryDirectory() as folder:
        a, _ = opened(original, folder, "a")
        b, kind = opened(copy, folder, "b")
        with a, b:
            bands = len(b.getbands()) if b.mode != "P" else len(b.convert(b.palette.mode).getbands())
            a = a.convert("RGB")
            b = b.convert("RGB")
            a = a.resize(b.size, Image.LANCZOS)
            mean = ImageStat.Stat(ImageChops.difference(a, b)).mean
            print(b.size[0], b.size[1], sum(mean) / len(mean), kind, bands)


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
    elif command == "pdf":
        judge_pdf(sys.argv[2], sys.argv[3])
    elif command == "package":
        judge_package(sys.argv[2])
    else:
        sys.exit("unknown command " + command)
