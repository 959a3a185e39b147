#include "target_size.h"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "platform/file_io.h"
#include "platform/size_text.h"

namespace trelvo {
namespace {

// Below this quality JPEG's blocks show on photos at any size; further savings come from fewer
// pixels instead.
constexpr int LOWEST_QUALITY = 30;
constexpr int QUALITY_STEP = 10;
// Size limits tried after the lowest quality, largest first.
constexpr std::array<int, 8> SIZE_STEPS = {2560, 1920, 1600, 1280, 1024, 800, 640, 480};

std::string rung_text(const TargetRung& rung) {
  return "quality " + std::to_string(rung.quality) + ", " +
         (rung.max_size > 0 ? "longest side " + std::to_string(rung.max_size) + " px"
                            : std::string("no size limit"));
}

CompressSettings with_rung(CompressSettings settings, const TargetRung& rung) {
  settings.quality = rung.quality;
  settings.max_size = rung.max_size;
  return settings;
}

// JPEG's bytes for a photo at a quality against those at 60, with libjpeg's tables and optimised
// coding; only a first guess, which the sizes measured correct.
double quality_share(int quality) {
  constexpr std::array<std::pair<int, double>, 8> SHARES = {{{20, 0.48},
                                                             {30, 0.62},
                                                             {40, 0.75},
                                                             {50, 0.87},
                                                             {60, 1.0},
                                                             {70, 1.2},
                                                             {80, 1.55},
                                                             {90, 2.3}}};
  if (quality <= SHARES.front().first) return SHARES.front().second;
  for (std::size_t i = 1; i < SHARES.size(); ++i) {
    const auto [q, share] = SHARES[i];
    if (quality <= q) {
      const auto [q0, share0] = SHARES[i - 1];
      return share0 + (share - share0) * (quality - q0) / (q - q0);
    }
  }
  return SHARES.back().second;
}

// What a rung's pictures take against others': quality share times pixels, a picture without a
// limit counted as a camera's 4000 pixels a side.
double rung_share(const TargetRung& rung) {
  const double side = rung.max_size > 0 ? rung.max_size : 4000.0;
  return quality_share(rung.quality) * side * side;
}

// A pass's copy kept for the end of the search, and the route's lines that came with it.
struct Made {
  std::size_t rung = 0;
  std::uint64_t size = 0;
  std::unique_ptr<PendingFile> file;  // null for the first pass, whose copy is at the path itself
  std::vector<std::string> lines;
};

}  // namespace

std::vector<TargetRung> target_ladder(int quality, int max_size) {
  std::vector<TargetRung> ladder;
  for (int q = quality; q > LOWEST_QUALITY; q -= QUALITY_STEP) ladder.push_back({q, max_size});
  const int lowest = std::min(quality, LOWEST_QUALITY);
  ladder.push_back({lowest, max_size});
  for (const int side : SIZE_STEPS) {
    if (max_size <= 0 || side < max_size) ladder.push_back({lowest, side});
  }
  return ladder;
}

void make_within_target(const std::string& path, const CompressSettings& settings,
                        const LogCallback& log, const RoutePass& pass) {
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  const std::uint64_t target = settings.target_size;
  const std::vector<TargetRung> ladder = target_ladder(settings.quality, settings.max_size);
  const std::string target_text = "the target size of " + format_size(target);

  const std::optional<std::uint64_t> pictures = pass(settings, path, log);
  const std::uint64_t first = file_size_of(path);
  if (first <= target) {
    say("   Within " + target_text + " at " + rung_text(ladder.front()));
    return;
  }
  if (pictures && first - std::min(first, *pictures) > target) {
    say("   The document's parts other than pictures alone take " + format_size(first - *pictures) +
        ", above " + target_text +
        ": no smaller quality or size limit can meet it, so the copy stays at " +
        rung_text(ladder.front()));
    return;
  }
  say("   The copy at " + rung_text(ladder.front()) + " takes " + format_size(first) + ", above " +
      target_text + ": searching for settings that fit");

  Made smallest{0, first, nullptr, {}};
  std::optional<Made> fitting;
  // The highest rung that fits lies in [low, high]; sizes fall along the ladder.
  std::size_t low = 1;
  std::size_t high = ladder.size() - 1;
  // The parts that stay the same in every pass, and the pictures of the last pass measured, from
  // which the next rung to try is guessed.
  const std::uint64_t fixed = pictures ? first - std::min(first, *pictures) : 0;
  std::size_t measured = 0;
  double measured_pictures = static_cast<double>(first - fixed);
  const auto guessed = [&](std::size_t rung) {
    return static_cast<double>(fixed) +
           measured_pictures * rung_share(ladder[rung]) / rung_share(ladder[measured]);
  };
  for (int passes = 1; low <= high && passes < MAX_TARGET_PASSES; ++passes) {
    // The first two rungs tried are the highest the sizes so far say fit; halving the range
    // after them bounds the passes however wrong the guesses are.
    std::size_t middle = low + (high - low) / 2;
    if (passes <= 2) {
      middle = low;
      while (middle < high && guessed(middle) > static_cast<double>(target)) ++middle;
    }
    Made made{middle, 0, std::make_unique<PendingFile>(path), {}};
    try {
      pass(with_rung(settings, ladder[middle]), made.file->temp_path(),
           [&made](const std::string& line) { made.lines.push_back(line); });
      made.size = file_size_of(made.file->temp_path());
    } catch (const std::exception& e) {
      say("   At " + rung_text(ladder[middle]) + " no copy was made: " + e.what());
      // Smaller rungs are tried first; past the smallest, the larger ones that are left.
      if (middle < high) {
        low = middle + 1;
      } else {
        high = middle - 1;
      }
      continue;
    }
    const std::uint64_t made_pictures = made.size - std::min(made.size, fixed);
    if (made_pictures > 0) {
      measured = middle;
      measured_pictures = static_cast<double>(made_pictures);
    }
    const bool fits = made.size <= target;
    say("   At " + rung_text(ladder[middle]) + " the copy takes " + format_size(made.size) +
        (fits ? ", within the target" : ", above the target"));
    if (fits) {
      high = middle - 1;
      fitting = std::move(made);
    } else {
      low = middle + 1;
      if (made.size < smallest.size) smallest = std::move(made);
    }
  }

  Made& kept = fitting ? *fitting : smallest;
  if (kept.file) kept.file->commit();
  for (const std::string& line : kept.lines) say(line);
  if (fitting) {
    say("   Kept the copy at " + rung_text(ladder[kept.rung]) + ": " + format_size(kept.size) +
        ", within " + target_text);
  } else {
    say("   No copy came within " + target_text + ": kept the smallest, at " +
        rung_text(ladder[kept.rung]) + ", " + format_size(kept.size) + ", " +
        format_size(kept.size - target) + " above it");
  }
}

}  // namespace trelvo
