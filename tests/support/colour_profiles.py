"""Colour-profiled pictures for the tests, and how a person sees a picture through its profile.

  colour_profiles.py profiles DIR
      writes display_p3.icc and linear_grey.icc, made by Little CMS, and broken_p3.icc and
      broken_grey.icc: the same headers and tag tables over tag data that no colour engine reads
  colour_profiles.py attach SOURCE MODE PROFILE [FORMAT:]TARGET
      writes SOURCE's pixels in MODE (RGB, RGBA, L, LA, CMYK, or P for a palette of 200 colours)
      to TARGET with PIL, the profile embedded, in FORMAT or else the one that TARGET's name says
  colour_profiles.py seen PATH
      prints PATH's pixels converted to sRGB through its embedded profile by ImageCms, alpha set
      aside, as 48 x 48 8-bit RGB; a profile that Little CMS cannot use is ignored, as viewers do
  colour_profiles.py profile PATH
      prints the bytes of PATH's embedded profile; nothing when it has none
"""
import ctypes
import io
import subprocess
import sys

from PIL import Image, ImageCms, UnidentifiedImageError


def little_cms():
    lcms = ctypes.CDLL("liblcms2.so.2")
    lcms.cmsBuildParametricToneCurve.restype = ctypes.c_void_p
    lcms.cmsBuildParametricToneCurve.argtypes = [
        ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_double)]
    lcms.cmsBuildGamma.restype = ctypes.c_void_p
    lcms.cmsBuildGamma.argtypes = [ctypes.c_void_p, ctypes.c_double]
    lcms.cmsCreateRGBProfile.restype = ctypes.c_void_p
    lcms.cmsCreateRGBProfile.argtypes = [
        ctypes.POINTER(XyY), ctypes.POINTER(Primaries), ctypes.c_void_p * 3]
    lcms.cmsCreateGrayProfile.restype = ctypes.c_void_p
    lcms.cmsCreateGrayProfile.argtypes = [ctypes.POINTER(XyY), ctypes.c_void_p]
    lcms.cmsMLUalloc.restype = ctypes.c_void_p
    lcms.cmsMLUalloc.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    lcms.cmsMLUsetASCII.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p,
                                    ctypes.c_char_p]
    lcms.cmsWriteTag.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p]
    lcms.cmsSaveProfileToMem.argtypes = [
        ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)]
    return lcms


class XyY(ctypes.Structure):
    _fields_ = [("x", ctypes.c_double), ("y", ctypes.c_double), ("Y", ctypes.c_double)]


class Primaries(ctypes.Structure):
    _fields_ = [("red", XyY), ("green", XyY), ("blue", XyY)]


def saved(lcms, profile, description):
    text = lcms.cmsMLUalloc(None, 1)
    lcms.cmsMLUsetASCII(text, b"en", b"US", description)
    lcms.cmsWriteTag(profile, 0x64657363, text)  # 'desc'
    size = ctypes.c_uint32(0)
    lcms.cmsSaveProfileToMem(profile, None, ctypes.byref(size))
    data = ctypes.create_string_buffer(size.value)
    lcms.cmsSaveProfileToMem(profile, data, ctypes.byref(size))
    return data.raw[:size.value]


def broken(profile):
    """Header and tag table kept, so that PNG and JPEG readers keep the profile; tags spoilt."""
    tags = int.from_bytes(profile[128:132], "big")
    table_end = 132 + 12 * tags
    return profile[:table_end] + b"\x5a" * (len(profile) - table_end)


def write_profiles(folder):
    lcms = little_cms()
    d65 = XyY(0.3127, 0.3290, 1.0)
    srgb_curve = (ctypes.c_double * 5)(2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
    curve = lcms.cmsBuildParametricToneCurve(None, 4, srgb_curve)
    p3 = Primaries(XyY(0.680, 0.320, 1.0), XyY(0.265, 0.690, 1.0), XyY(0.150, 0.060, 1.0))
    made = {
        "display_p3": saved(lcms, lcms.cmsCreateRGBProfile(
            ctypes.byref(d65), ctypes.byref(p3), (ctypes.c_void_p * 3)(curve, curve, curve)),
            b"Display P3"),
        "linear_grey": saved(lcms, lcms.cmsCreateGrayProfile(
            ctypes.byref(d65), lcms.cmsBuildGamma(None, 1.0)), b"Linear grey"),
    }
    made["broken_p3"] = broken(made["display_p3"])
    made["broken_grey"] = broken(made["linear_grey"])
    for name, data in made.items():
        with open(f"{folder}/{name}.icc", "wb") as out:
            out.write(data)


def attach(source, mode, profile, target):
    with open(profile, "rb") as f:
        icc = f.read()
    picture = Image.open(source).convert("RGB")
    picture = picture.quantize(200) if mode == "P" else picture.convert(mode)
    kind, colon, path = target.partition(":")
    if colon and kind.isupper():
        picture.save(path, format=kind, icc_profile=icc, quality=92)
    else:
        picture.save(target, icc_profile=icc, quality=92)


def opened(path):
    try:
        picture = Image.open(path)
        if picture.format != "BMP":
            return picture
    except UnidentifiedImageError:
        pass
    # PIL reads neither HEIF nor a BMP's profile; ImageMagick does
    png = subprocess.run(["convert", path, "png:-"], check=True, capture_output=True).stdout
    return Image.open(io.BytesIO(png))


def seen(path):
    picture = opened(path)
    picture.load()
    icc = picture.info.get("icc_profile")
    if picture.mode == "I;16" or picture.mode == "I":
        picture = picture.point(lambda v: v / 257).convert("L")
    if icc:
        space = {b"GRAY": "L", b"CMYK": "CMYK"}.get(icc[16:20], "RGB")
        picture = picture.convert(space)
        try:
            picture = ImageCms.profileToProfile(
                picture, ImageCms.ImageCmsProfile(io.BytesIO(icc)),
                ImageCms.createProfile("sRGB"), outputMode="RGB")
        except ImageCms.PyCMSError:
            pass
    return picture.convert("RGB").resize((48, 48)).tobytes()


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "profiles":
        write_profiles(sys.argv[2])
    elif command == "attach":
        attach(*sys.argv[2:6])
    elif command == "seen":
        sys.stdout.buffer.write(seen(sys.argv[2]))
    elif command == "profile":
        sys.stdout.buffer.write(opened(sys.argv[2]).info.get("icc_profile") or b"")
    else:
        sys.exit(__doc__)
