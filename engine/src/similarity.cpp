/*
 * Scores how alike two RGB drawings of equal size look, as a mean structural similarity (SSIM).
 * Both are reduced to luma planes, shrunk by the same block size, and filtered with a Gaussian
 * window to get local means, variances and covariance. Each window position then gives one score,
 * and the scores are averaged. Planes too small for the window are scored as a whole instead.
 */
#include "trelvo/engine/similarity.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

namespace trelvo {
namespace {

constexpr int WINDOW = 11;
constexpr double SIGMA = 1.5;
// C1 is 2.55 squared, 6.5025, and C2 is 7.65 squared, 58.5225; they keep the division in ssim_of
// away from zero where both planes are black or flat.
constexpr double C1 = (0.01 * 255) * (0.01 * 255);
constexpr double C2 = (0.03 * 255) * (0.03 * 255);

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<double> values;
  double at(int x, int y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

// Luma averaged over blocks of `block` x `block` pixels; a partial block at the right or bottom
// edge goes.
Plane luma(const PreviewPixels& pixels, int block) {
  Plane out;
  out.width = pixels.width / block;
  out.height = pixels.height / block;
  out.values.assign(static_cast<std::size_t>(out.width) * out.height, 0.0);
  // Scaling each pixel by this share makes the running sum the block's mean. The luma weights add
  // up to 1, so values stay within the 0 to 255 that C1 and C2 assume.
  const double share = 1.0 / (static_cast<double>(block) * block);
  for (int y = 0; y < out.height * block; ++y) {
    const unsigned char* row = pixels.rgb.data() + static_cast<std::size_t>(y) * pixels.width * 3;
    double* to = out.values.data() + static_cast<std::size_t>(y / block) * out.width;
    for (int x = 0; x < out.width * block; ++x) {
      const unsigned char* p = row + static_cast<std::size_t>(x) * 3;
      to[x / block] += (0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]) * share;
    }
  }
  return out;
}

std::array<double, WINDOW> gaussian() {
  std::array<double, WINDOW> weights{};
  double sum = 0;
  for (int i = 0; i < WINDOW; ++i) {
    const double d = i - WINDOW / 2;
    weights[i] = std::exp(-(d * d) / (2 * SIGMA * SIGMA));
    sum += weights[i];
  }
  // With weights that sum to 1, filtering leaves a flat area at its own value.
  for (double& w : weights) w /= sum;
  return weights;
}

// The plane filtered by the window where it fits whole, rows then columns.
Plane filtered(const Plane& in, const std::array<double, WINDOW>& weights) {
  // Needs at least WINDOW pixels each way, which the caller checks. Each side loses 10: 256 x 300
  // becomes 246 x 290. Two passes cost 22 multiplications a pixel instead of 121.
  Plane across{in.width - WINDOW + 1, in.height, {}};
  across.values.resize(static_cast<std::size_t>(across.width) * across.height);
  for (int y = 0; y < in.height; ++y) {
    for (int x = 0; x < across.width; ++x) {
      double sum = 0;
      for (int k = 0; k < WINDOW; ++k) sum += weights[k] * in.at(x + k, y);
      across.values[static_cast<std::size_t>(y) * across.width + x] = sum;
    }
  }
  Plane out{across.width, in.height - WINDOW + 1, {}};
  out.values.resize(static_cast<std::size_t>(out.width) * out.height);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      double sum = 0;
      for (int k = 0; k < WINDOW; ++k) sum += weights[k] * across.at(x, y + k);
      out.values[static_cast<std::size_t>(y) * out.width + x] = sum;
    }
  }
  return out;
}

Plane product(const Plane& a, const Plane& b) {
  Plane out{a.width, a.height, a.values};
  for (std::size_t i = 0; i < out.values.size(); ++i) out.values[i] *= b.values[i];
  return out;
}

// Takes means of x, y and their products, and derives variance as the mean square less the squared
// mean. Identical inputs make numerator and denominator equal, giving 1.
double ssim_of(double mx, double my, double xx, double yy, double xy) {
  const double vx = xx - mx * mx;
  const double vy = yy - my * my;
  const double cov = xy - mx * my;
  return ((2 * mx * my + C1) * (2 * cov + C2)) / ((mx * mx + my * my + C1) * (vx + vy + C2));
}

// The whole plane as one window of equal weights.
double single_window(const Plane& x, const Plane& y) {
  const double n = static_cast<double>(x.values.size());
  double mx = 0, my = 0, xx = 0, yy = 0, xy = 0;
  for (std::size_t i = 0; i < x.values.size(); ++i) {
    mx += x.values[i];
    my += y.values[i];
    xx += x.values[i] * x.values[i];
    yy += y.values[i] * y.values[i];
    xy += x.values[i] * y.values[i];
  }
  return ssim_of(mx / n, my / n, xx / n, yy / n, xy / n);
}

}  // namespace

double structural_similarity(const PreviewPixels& a, const PreviewPixels& b) {
  if (a.width != b.width || a.height != b.height) {
    throw std::invalid_argument("drawings of different sizes are not compared");
  }
  if (a.width <= 0 || a.height <= 0) throw std::invalid_argument("an empty drawing");
  // Brings the shorter side near 256: 1000 pixels give 3.9, so blocks of 4 and a side of 250.
  // Blocks of 2 start at 384, so only a drawing with a side under 11 pixels reaches single_window.
  const int block = std::max(1, static_cast<int>(std::lround(std::min(a.width, a.height) / 256.0)));
  const Plane x = luma(a, block);
  const Plane y = luma(b, block);
  if (x.width < WINDOW || x.height < WINDOW) return single_window(x, y);
  const std::array<double, WINDOW> weights = gaussian();
  const Plane mx = filtered(x, weights);
  const Plane my = filtered(y, weights);
  const Plane xx = filtered(product(x, x), weights);
  const Plane yy = filtered(product(y, y), weights);
  const Plane xy = filtered(product(x, y), weights);
  double sum = 0;
  for (std::size_t i = 0; i < mx.values.size(); ++i) {
    sum += ssim_of(mx.values[i], my.values[i], xx.values[i], yy.values[i], xy.values[i]);
  }
  return sum / static_cast<double>(mx.values.size());
}

}  // namespace trelvo
