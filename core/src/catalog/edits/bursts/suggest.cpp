/*
 * Scores the frames of a burst from small decoded previews and picks the best one. measure_frames
 * reads and decodes the previews in burst order and reduces each usable one to a Signals record,
 * so no decoded picture outlives its turn. Scoring waits until the list is complete, because a
 * frame's score also depends on the records beside it.
 */
#include "catalog/edits/bursts/suggest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <ranges>

#include "preview/codecs/jpeg.h"

namespace vorlen::catalog::bursts {
namespace {

constexpr std::size_t max_preview_bytes = 12 << 20;
constexpr std::uint64_t max_preview_pixels = 12'000'000;
constexpr std::uint32_t measured_long_edge = 256;
constexpr std::size_t grid_side = 8;

// Brightness from 0 to 1.
class Luma {
 public:
  explicit Luma(const preview::RgbImage& image)
      : width(image.size().width), height(image.size().height) {
    const auto rgb = image.pixels();
    // The weights add up to 1, so dividing by 255 keeps values in range: pure red (255, 0, 0)
    // gives 0.2126.
    for (std::size_t i = 0; i < rgb.size(); i += preview::RgbImage::channels) {
      values_.push_back((0.2126 * rgb[i] + 0.7152 * rgb[i + 1] + 0.0722 * rgb[i + 2]) / 255);
    }
  }

  double at(std::size_t x, std::size_t y) const { return values_[y * width + x]; }
  double mean() const {
    return std::accumulate(values_.begin(), values_.end(), 0.0) /
           static_cast<double>(values_.size());
  }

  const std::size_t width;
  const std::size_t height;

 private:
  std::vector<double> values_;
};

// The measures run from 0 to 1.
struct Signals {
  ImageId id = 0;
  std::array<double, grid_side * grid_side> luma_grid{};  // Less the mean.
  double gradient = 0;
  double laplacian = 0;
  double exposure = 0;
};

void measure_sharpness(const Luma& luma, Signals& signals) {
  double gradient = 0;
  double laplacian = 0;
  double count = 0;
  // Border pixels lack a neighbour and are left out. Adding 1 to y, not taking 1 from the height,
  // keeps a height of 0 from wrapping round.
  for (std::size_t y = 1; y + 1 < luma.height; ++y) {
    for (std::size_t x = 1; x + 1 < luma.width; ++x) {
      const double centre = luma.at(x, y);
      const double left = luma.at(x - 1, y);
      const double up = luma.at(x, y - 1);
      gradient += std::abs(centre - left) + std::abs(centre - up);
      laplacian += std::abs(4 * centre - left - luma.at(x + 1, y) - up - luma.at(x, y + 1));
      ++count;
    }
  }
  // An average of 0.2 reaches the cap, and 0.05 gives 0.25. With no inner pixels the divisor is 1,
  // so the result is 0.
  signals.gradient = std::min(gradient / std::max(count, 1.0) * 5, 1.0);
  signals.laplacian = std::min(laplacian / std::max(count, 1.0) * 4, 1.0);
}

Signals measure(ImageId id, const Luma& luma) {
  const double mean = luma.mean();
  // A mean of 0.5 gives 1, 0.25 gives 0.5, and plain black or white gives 0.
  Signals signals{.id = id, .exposure = std::clamp(1 - 2 * std::abs(mean - 0.5), 0.0, 1.0)};
  for (std::size_t i = 0; i < signals.luma_grid.size(); ++i) {
    // One pixel stands for each cell: at 256 by 192, i = 9 reads x = 32, y = 24. Without the mean,
    // an even shift in brightness does not count as a different picture.
    signals.luma_grid[i] =
        luma.at(i % grid_side * luma.width / grid_side, i / grid_side * luma.height / grid_side) -
        mean;
  }
  measure_sharpness(luma, signals);
  return signals;
}

std::vector<Signals> measure_frames(const Burst& burst, const PreviewReader& read_preview) {
  std::vector<Signals> frames;
  // The limit counts members looked at, so skipped ones use it up too.
  for (const Member& member : burst.members | std::views::take(max_frames)) {
    const std::optional<Bytes> jpeg = member.missing ? std::nullopt : read_preview(member);
    if (!jpeg || jpeg->size() > max_preview_bytes) continue;
    const auto image =
        preview::decode_jpeg_scaled_limited(*jpeg, measured_long_edge, max_preview_pixels);
    if (image) frames.push_back(measure(member.id, Luma(*image)));
  }
  return frames;
}

double difference(const Signals& a, const Signals& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.luma_grid.size(); ++i) {
    sum += std::abs(a.luma_grid[i] - b.luma_grid[i]);
  }
  return sum / static_cast<double>(a.luma_grid.size());
}

double score(const std::vector<Signals>& frames, std::size_t i) {
  const Signals& frame = frames[i];
  const double before = i > 0 ? difference(frame, frames[i - 1]) : 0;
  const double after = i + 1 < frames.size() ? difference(frame, frames[i + 1]) : 0;
  // The smaller difference counts, so the first and last frames, with 0 on one side, get nothing
  // here. Differences of 0.1 and 0.3 give 0.4, which adds 0.08 to the score.
  const double distinctness = std::min(4 * std::min(before, after), 1.0);
  return 0.3 * frame.gradient + 0.3 * frame.laplacian + 0.2 * frame.exposure + 0.2 * distinctness;
}

}  // namespace

std::optional<ImageId> suggest(const Burst& burst, const PreviewReader& read_preview) {
  const std::vector<Signals> frames = measure_frames(burst, read_preview);
  if (frames.size() < min_frames) return std::nullopt;
  // Negating the score makes the smallest pair the best frame, and equal scores go to the lowest
  // id.
  const std::size_t best =
      std::ranges::min(std::views::iota(std::size_t{0}, frames.size()), {},
                       [&](std::size_t i) { return std::pair(-score(frames, i), frames[i].id); });
  return frames[best].id;
}

}  // namespace vorlen::catalog::bursts
