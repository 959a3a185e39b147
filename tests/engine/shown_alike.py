"""For each pair of original and copy, prints a line of how the copy shows: "alike" when both, turned as a viewer turns them,
have the same shape and close pixels (the original scaled to the copy's size), else what differs.
Viewers turn JPEG, PNG, WebP and TIFF by their EXIF orientation, and HEIF by its own transforms,
which heif-convert applies."""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageOps, ImageStat


def shown(path, folder):
    if path.lower().endswith((".heic", ".heif")):
        decoded = os.path.join(folder, os.path.basename(path) + ".png")
        subprocess.run(["heif-convert", "--quiet", path, decoded], check=True,
                       stdout=subprocess.DEVNULL)
        return Image.open(decoded).convert("RGB")
    return ImageOps.exif_transpose(Image.open(path)).convert("RGB")


def compared(original, copy):
    (ow, oh), (cw, ch) = original.size, copy.size
    if abs(ow * ch - oh * cw) > max(ow, oh):
        return "shapes %dx%d and %dx%d" % (ow, oh, cw, ch)
    difference = max(ImageStat.Stat(ImageChops.difference(original.resize(copy.size), copy)).mean)
    return "alike" if difference < 12 else "pixels differ by %.1f on average" % difference


with tempfile.TemporaryDirectory() as folder:
    paths = sys.argv[1:]
    for original, copy in zip(paths[0::2], paths[1::2]):
        print(compared(shown(original, folder), shown(copy, folder)))
