/*
 * Resizes RGB images in two ways: a Lanczos resample through zimg, and a plain two by two average.
 * For the resample, resize_to builds a graph for the two sizes, and run asks that graph how much
 * memory it needs before it allocates the rows. zimg then drives the work, calling Pass::unpack to
 * split source rows into planes and Pass::pack to join finished rows into the target. Both
 * callbacks find their rows through the same masks that zimg was given, which keeps the two sides
 * in step.
 */
#include "preview/pixels/resize.h"

#include <zimg.h>

#include <array>
#include <cmath>
#include <memory>

namespace vorlen::preview {
namespace {

constexpr std::size_t channels = RgbImage::channels;
constexpr std::size_t alignment = 64;

// zimg's widest instructions need every row, and its scratch memory, to start on such a block.
struct alignas(alignment) Block {
  std::array<std::uint8_t, alignment> bytes;
};

// Rounds up to whole blocks: 64 bytes take one block, 65 take two and 0 take none.
std::size_t blocks_for(std::size_t bytes) {
  return (bytes + alignment - 1) / alignment;
}

// zimg works on one plane for each channel. This is a ring of the few rows that it needs at a time,
// so that no picture is ever held twice.
class PlanarRows {
 public:
  // The mask is one less than a power of two, so 5 needed rows give mask 7 and a ring of 8.
  // ZIMG_BUFFER_MAX has every bit set and wraps nothing, so then all rows of the image are kept.
  // The members are initialised in the order of their declaration, and blocks_ relies on the ones
  // before it.
  PlanarRows(Size size, unsigned rows_needed)
      : mask_(zimg_select_buffer_mask(rows_needed)),
        rows_(mask_ == ZIMG_BUFFER_MAX ? size.height : mask_ + 1),
        row_blocks_(blocks_for(size.width)),
        blocks_(channels * rows_ * row_blocks_) {}

  // The planes point into blocks_, so this object must outlive the buffer. The template serves
  // zimg's const and writable buffer types alike.
  template <class Buffer>
  Buffer buffer() {
    Buffer buffer{ZIMG_API_VERSION, {}};
    for (std::size_t channel = 0; channel < channels; ++channel) {
      buffer.plane[channel] = {row(channel, 0),
                               static_cast<std::ptrdiff_t>(row_blocks_ * alignment), mask_};
    }
    return buffer;
  }

  void unpack(const RgbImage& image, unsigned y, std::size_t left, std::size_t right) {
    const std::uint8_t* packed = image.row(y).data();
    const auto [red, green, blue] = planes(y);
    for (std::size_t x = left; x < right; ++x) {
      red[x] = packed[x * channels];
      green[x] = packed[x * channels + 1];
      blue[x] = packed[x * channels + 2];
    }
  }

  void pack(RgbImage& image, unsigned y, std::size_t left, std::size_t right) {
    std::uint8_t* packed = image.row(y).data();
    const auto [red, green, blue] = planes(y);
    for (std::size_t x = left; x < right; ++x) {
      packed[x * channels] = red[x];
      packed[x * channels + 1] = green[x];
      packed[x * channels + 2] = blue[x];
    }
  }

 private:
  std::uint8_t* row(std::size_t channel, unsigned y) {
    // With mask 7, row 9 lands in ring row 1; for channel 2 that starts at block (2 * 8 + 1) *
    // row_blocks_.
    return reinterpret_cast<std::uint8_t*>(&blocks_[(channel * rows_ + (y & mask_)) * row_blocks_]);
  }
  std::array<std::uint8_t*, channels> planes(unsigned y) {
    return {row(0, y), row(1, y), row(2, y)};
  }

  unsigned mask_;
  std::size_t rows_;
  std::size_t row_blocks_;
  std::vector<Block> blocks_;
};

// What zimg's row callbacks work on.
struct Pass {
  const RgbImage& source;
  RgbImage& target;
  PlanarRows input;
  PlanarRows output;

  static int unpack(void* self, unsigned y, unsigned left, unsigned right) {
    Pass& pass = *static_cast<Pass*>(self);
    pass.input.unpack(pass.source, y, left, right);
    // Zero tells zimg to go on; any other value would make it stop with an error.
    return 0;
  }
  static int pack(void* self, unsigned y, unsigned left, unsigned right) {
    Pass& pass = *static_cast<Pass*>(self);
    pass.output.pack(pass.target, y, left, right);
    return 0;
  }
};

using Graph = std::unique_ptr<zimg_filter_graph, decltype(&zimg_filter_graph_free)>;

// zimg keeps its last error per thread, so this must follow the failed call on the same thread,
// before another zimg call.
PreviewError last_error() {
  std::array<char, 256> text{};
  zimg_get_last_error(text.data(), text.size());
  return PreviewError::resize(text.data());
}

PreviewResult<void> check(zimg_error_code_e code) {
  if (code != ZIMG_ERROR_SUCCESS) return fail(last_error());
  return {};
}

// Both ends share this format and differ only in size, so the graph has no colour or depth
// conversion to do.
zimg_image_format format_of(Size size) {
  zimg_image_format format;
  zimg_image_format_default(&format, ZIMG_API_VERSION);
  format.width = size.width;
  format.height = size.height;
  format.pixel_type = ZIMG_PIXEL_BYTE;
  format.color_family = ZIMG_COLOR_RGB;
  format.matrix_coefficients = ZIMG_MATRIX_RGB;
  format.pixel_range = ZIMG_RANGE_FULL;
  return format;
}

PreviewResult<Graph> lanczos_graph(Size from, Size to) {
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  params.resample_filter = ZIMG_RESIZE_LANCZOS;
  params.filter_param_a = 3;
  // This lets zimg use 64-byte instructions, which is why alignment must not drop below 64.
  params.cpu_type = ZIMG_CPU_AUTO_64B;
  const zimg_image_format source = format_of(from);
  const zimg_image_format target = format_of(to);
  Graph graph(zimg_filter_graph_build(&source, &target, &params), zimg_filter_graph_free);
  if (!graph) return fail(last_error());
  return graph;
}

PreviewResult<void> run(const Graph& graph, const RgbImage& source, RgbImage& target) {
  unsigned input_rows = 0;
  unsigned output_rows = 0;
  std::size_t scratch_bytes = 0;
  TRY(check(zimg_filter_graph_get_input_buffering(graph.get(), &input_rows)));
  TRY(check(zimg_filter_graph_get_output_buffering(graph.get(), &output_rows)));
  TRY(check(zimg_filter_graph_get_tmp_size(graph.get(), &scratch_bytes)));

  // zimg gets pointers to pass and into its rows, so pass has to stay in place until processing
  // returns.
  Pass pass{source, target, {source.size(), input_rows}, {target.size(), output_rows}};
  std::vector<Block> scratch(blocks_for(scratch_bytes));
  const auto input = pass.input.buffer<zimg_image_buffer_const>();
  const auto output = pass.output.buffer<zimg_image_buffer>();
  return check(zimg_filter_graph_process(graph.get(), &input, &output, scratch.data(), Pass::unpack,
                                         &pass, Pass::pack, &pass));
}

// A last row or column without a neighbour counts twice, which leaves its mean as it is.
void halve_rows(std::span<const std::uint8_t> upper_row, std::span<const std::uint8_t> lower_row,
                std::span<std::uint8_t> halved_row) {
  const std::uint8_t* upper = upper_row.data();
  const std::uint8_t* lower = lower_row.data();
  std::uint8_t* halved = halved_row.data();
  const std::size_t last_pixel = upper_row.size() - channels;
  for (std::size_t at = 0; at < halved_row.size(); at += channels) {
    const std::size_t left = 2 * at;
    // A row of 3 pixels has last_pixel 6: for the second halved pixel left is 6, and right is held
    // at 6 instead of reading past the end at 9.
    const std::size_t right = std::min(left + channels, last_pixel);
    for (std::size_t c = 0; c < channels; ++c) {
      const int sum = upper[left + c] + upper[right + c] + lower[left + c] + lower[right + c];
      halved[at + c] = static_cast<std::uint8_t>(sum / 4);
    }
  }
}

}  // namespace

Size fit_long_edge(Size size, std::uint32_t target_long_edge) {
  if (target_long_edge == 0 || size.long_edge() <= target_long_edge) return size;
  const double scale = static_cast<double>(target_long_edge) / size.long_edge();
  // 6000 by 4000 with a target of 256 gives 256 by 171, since 4000 * 256 / 6000 is about 170.67.
  // Very thin images keep an edge of at least 1.
  const auto scaled = [&](std::uint32_t edge) {
    return static_cast<std::uint32_t>(std::max(std::lround(edge * scale), 1L));
  };
  return {scaled(size.width), scaled(size.height)};
}

PreviewResult<RgbImage> resize_to(const RgbImage& image, Size size) {
  RgbImage resized = TRY(RgbImage::black(size));
  const Graph graph = TRY(lanczos_graph(image.size(), size));
  TRY(run(graph, image, resized));
  return resized;
}

PreviewResult<RgbImage> resize_long_edge(RgbImage image, std::uint32_t target_long_edge) {
  const Size size = fit_long_edge(image.size(), target_long_edge);
  if (size == image.size()) return image;
  return resize_to(image, size);
}

CodecResult<RgbImage> box_half(const RgbImage& image) {
  RgbImage halved = TRY(RgbImage::black(image.size().halved()));
  const std::size_t last_row = image.size().height - 1;
  for (std::size_t y = 0; y < halved.size().height; ++y) {
    halve_rows(image.row(2 * y), image.row(std::min(2 * y + 1, last_row)), halved.row(y));
  }
  return halved;
}

}  // namespace vorlen::preview
