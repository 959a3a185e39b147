"""Prints the mean SSIM of two pictures, computed with numpy alone, for a check of the compare
view's score by another implementation. Each argument is a picture file, or PACKAGE!ENTRY for a
picture inside a ZIP package. The second is brought to the first's size when they differ.

SSIM as Wang, Bovik, Sheikh and Simoncelli define it, on BT.601 luma: both averaged over blocks of
max(1, round(shorter side / 256)) pixels a side, an 11 x 11 Gaussian window of sigma 1.5 where it
fits whole, K1 = 0.01, K2 = 0.03, L = 255."""
import io
import sys
import zipfile

import numpy as np
from PIL import Image, ImageOps


def opened(argument):
    if "!" in argument:
        package, entry = argument.split("!", 1)
        with zipfile.ZipFile(package) as z:
            data = io.BytesIO(z.read(entry))
        picture = Image.open(data)
    else:
        picture = Image.open(argument)
    return ImageOps.exif_transpose(picture).convert("RGB")


def luma(picture, block):
    rgb = np.asarray(picture, dtype=np.float64)
    y = rgb[:, :, 0] * 0.299 + rgb[:, :, 1] * 0.587 + rgb[:, :, 2] * 0.114
    h, w = (y.shape[0] // block) * block, (y.shape[1] // block) * block
    return y[:h, :w].reshape(h // block, block, w // block, block).mean(axis=(1, 3))


def window_filter(plane, weights):
    n = len(weights)
    rows = np.lib.stride_tricks.sliding_window_view(plane, n, axis=1) @ weights
    return np.lib.stride_tricks.sliding_window_view(rows, n, axis=0) @ weights


def ssim(a, b):
    block = max(1, int(np.floor(min(a.size) / 256.0 + 0.5)))
    x, y = luma(a, block), luma(b, block)
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    if min(x.shape) < 11:
        mx, my = x.mean(), y.mean()
        vx, vy, cov = x.var(), y.var(), ((x - mx) * (y - my)).mean()
        return ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))
    d = np.arange(11) - 5
    weights = np.exp(-(d * d) / (2 * 1.5 * 1.5))
    weights /= weights.sum()
    mx, my = window_filter(x, weights), window_filter(y, weights)
    vx = window_filter(x * x, weights) - mx * mx
    vy = window_filter(y * y, weights) - my * my
    cov = window_filter(x * y, weights) - mx * my
    value = ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2))
    return value.mean()


original, copy = opened(sys.argv[1]), opened(sys.argv[2])
if copy.size != original.size:
    copy = copy.resize(original.size, Image.LANCZOS)
print("%.6f" % ssim(original, copy))
