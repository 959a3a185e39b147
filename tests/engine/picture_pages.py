"""Pictures of several pages made by other programs, and a judge of their copies that reads them
with PIL, page by page.

  picture_pages.py make FOLDER
  picture_pages.py judge ORIGINAL COPY   (each a TIFF, or PNG files joined by commas)

judge prints "pages N", N the original's pages, then a line for each page of the copy: its width,
height and PIL mode, the same of the original's page of its place, the resolutions of both in
pixels per inch ("-" for none), digests of their colour profiles ("-" for none), and the mean
difference of the copy's pixels from the original page's resized to the copy's size.
"""
import hashlib
import random
import subprocess
import sys

from PIL import Image, ImageChops, ImageCms, ImageDraw, ImageSequence, ImageStat


def photo(width, height, seed):
    rng = random.Random(seed)
    image = Image.new("RGB", (width, height), tuple(rng.randrange(256) for _ in range(3)))
    draw = ImageDraw.Draw(image)
    for _ in range(40):
        x, y = rng.randrange(width), rng.randrange(height)
        draw.ellipse([x, y, x + rng.randrange(8, width // 2), y + rng.randrange(8, height // 2)],
                     fill=tuple(rng.randrange(256) for _ in range(3)))
    return image


def fax_page():
    page = Image.new("1", (1728, 2200), 1)
    draw = ImageDraw.Draw(page)
    draw.rectangle([120, 150, 1600, 420], fill=0)
    for row in range(12):
        draw.rectangle([150, 600 + row * 110, 150 + 90 * (row + 3), 640 + row * 110], fill=0)
    return page


def make(folder):
    out = folder + "/"
    srgb = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    # PIL: three pages of one size.
    same = [photo(1600, 1200, seed) for seed in (1, 2, 3)]
    same[0].save(out + "same.tif", save_all=True, append_images=same[1:], dpi=(300, 300),
                 compression="tiff_lzw")
    # tiffcp: a colour photo with a profile, a bilevel fax page and a grey portrait page, each of
    # its own size and resolution.
    photo(1600, 1200, 4).save(out + "part1.tif", dpi=(300, 300), icc_profile=srgb)
    fax_page().save(out + "part2.tif", compression="group4", dpi=(204, 196))
    photo(600, 1500, 5).convert("L").save(out + "part3.tif", dpi=(150, 150))
    subprocess.run(["tiffcp", out + "part1.tif", out + "part2.tif", out + "part3.tif",
                    out + "mixed.tif"], check=True)
    # The same as BigTIFF, whose pages libtiff finds by its own walk.
    subprocess.run(["tiffcp", "-8", out + "part1.tif", out + "part2.tif", out + "part3.tif",
                    out + "big.tif"], check=True)
    # ImageMagick: two pages of different sizes.
    photo(900, 700, 6).save(out + "im1.png")
    photo(700, 1300, 7).save(out + "im2.png")
    subprocess.run(["convert", out + "im1.png", out + "im2.png", "-compress", "lzw",
                    out + "magick.tif"], check=True)
    # Two fax pages.
    pages = [fax_page(), fax_page().rotate(180)]
    pages[0].save(out + "faxes.tif", save_all=True, append_images=pages[1:],
                  compression="group4", dpi=(204, 196))
    # Two grey scans as coarse JPEG as they come, and the same whose second page names the
    # program that made it.
    scans = [photo(800, 1100, seed).convert("L") for seed in (8, 9)]
    scans[0].save(out + "scans.tif", save_all=True, append_images=scans[1:], compression="jpeg",
                  quality=25, dpi=(150, 150))
    scans[0].save(out + "scan_first.tif", compression="jpeg", quality=25, dpi=(150, 150))
    scans[1].save(out + "scan_named.tif", compression="jpeg", quality=25, dpi=(150, 150),
                  software="Scanner 2.1")
    subprocess.run(["tiffcp", "-c", "jpeg:25", out + "scan_first.tif", out + "scan_named.tif",
                    out + "scans_named.tif"], check=True)
    # The fax page of mixed.tif with its coded data overwritten.
    with Image.open(out + "mixed.tif") as tiff:
        tiff.seek(1)
        offset, count = tiff.tag_v2[273][0], tiff.tag_v2[279][0]
    damaged = bytearray(open(out + "mixed.tif", "rb").read())
    rng = random.Random(8)
    damaged[offset:offset + count] = bytes(rng.randrange(256) for _ in range(count))
    open(out + "damaged.tif", "wb").write(damaged)
    # heif-enc: three top-level pictures, the first primary, the last with alpha.
    photo(1200, 900, 9).save(out + "h1.png")
    photo(500, 1200, 10).save(out + "h2.png")
    with_alpha = photo(600, 600, 11).convert("RGBA")
    with_alpha.putalpha(Image.linear_gradient("L").resize((600, 600)))
    with_alpha.save(out + "h3.png")
    subprocess.run(["heif-enc", "-q", "90", "-o", out + "pictures.heic", out + "h1.png",
                    out + "h2.png", out + "h3.png"], check=True, capture_output=True)
    # The same pictures with the second one primary: the item in its primary item box.
    heif = bytearray(open(out + "pictures.heic", "rb").read())
    at = heif.index(b"pitm")
    assert heif[at + 4] == 0  # version 0: a 16-bit item ID after the flags
    heif[at + 8:at + 10] = (2).to_bytes(2, "big")
    open(out + "second_primary.heic", "wb").write(heif)


def described(page, tags):
    """The page's pixels, resolution in pixels per inch (None without one) and profile digest."""
    dpi = None
    if tags is not None:
        icc = tags.get(34675)
        if 282 in tags and 283 in tags and tags.get(296, 2) in (2, 3):
            per_inch = 2.54 if tags.get(296, 2) == 3 else 1
            dpi = [round(float(tags[282]) * per_inch), round(float(tags[283]) * per_inch)]
    else:
        icc = page.info.get("icc_profile")
    return {"pixels": page.copy(), "dpi": dpi,
            "icc": hashlib.sha1(bytes(icc)).hexdigest() if icc else None}


def pages_of(path):
    if "," in path or path.endswith(".png"):
        return [described(Image.open(p), None) for p in path.split(",")]
    # PIL keeps the info of earlier pages for later ones, so each page's own tags are read.
    return [described(page, dict(page.tag_v2)) for page in ImageSequence.Iterator(Image.open(path))]


def mean_difference(a, b):
    mode = "L" if a.mode in ("1", "L") and b.mode in ("1", "L") else "RGB"
    a = a.convert(mode).resize(b.size, Image.LANCZOS)
    means = ImageStat.Stat(ImageChops.difference(a, b.convert(mode))).mean
    return sum(means) / len(means)


def judge(original_path, copy_path):
    originals = pages_of(original_path)
    print("pages", len(originals))
    # The colours are compared as they are stored, alpha aside.
    without_alpha = lambda p: p.convert("RGB") if p.mode in ("RGBA", "LA", "P") else p
    for index, page in enumerate(pages_of(copy_path)):
        original = originals[min(index, len(originals) - 1)]
        pixels, own = page["pixels"], original["pixels"]
        dpi = lambda p: "x".join(map(str, p["dpi"])) if p["dpi"] else "-"
        print(pixels.size[0], pixels.size[1], pixels.mode, own.size[0], own.size[1], own.mode,
              dpi(page), dpi(original), page["icc"] or "-", original["icc"] or "-",
              round(mean_difference(without_alpha(own), without_alpha(pixels)), 2))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        judge(sys.argv[2], sys.argv[3])
