/*
 * Decodes and encodes JPEG through TurboJPEG, turning its status codes into results. A decode
 * reads the header, refuses too many pixels, picks a scale, makes a black image of that size and
 * fills it. The tolerant decode hands a warning back beside the picture, and the limited one is
 * built on it and turns that warning into an error. Files stored as inks take a detour through a
 * CMYK buffer.
 */
#include "preview/codecs/jpeg.h"

#include <fmt/core.h>
#include <turbojpeg.h>

#include <memory>

#include "base/scope_exit.h"

namespace vorlen::preview {
namespace {

// A file of endless progressive scans would otherwise keep a worker busy for hours. A warning does
// not stop the decode: what can be read of a damaged file is shown, and the caller is told.
constexpr int decode_flags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;

using Handle = std::unique_ptr<void, decltype(&tjDestroy)>;

CodecResult<Handle> adopt(tjhandle handle, std::string_view failure) {
  // Without a handle there is no library error text to ask for, so the caller supplies the
  // sentence.
  if (handle == nullptr) return fail(RawFfiError::turbo_jpeg(failure));
  return Handle(handle, tjDestroy);
}

CodecResult<Handle> new_decompressor() {
  return adopt(tjInitDecompress(), "tj3Init(DECOMPRESS) failed");
}

// The text belongs to the handle, so it is formatted into the error's own string while the handle
// is alive.
RawFfiError tj_error(const Handle& handle) {
  const char* text = tjGetErrorStr2(handle.get());
  return RawFfiError::turbo_jpeg(text != nullptr ? text : "unknown turbojpeg error");
}

struct Header {
  Size size;
  // CMYK and YCCK files come out of the decoder as CMYK only.
  bool inks = false;
};

CodecResult<Header> read_header(const Handle& handle, ByteView file) {
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colour_space = 0;
  // Stray bytes before a marker are only warned of, and the header is read all the same, as the
  // decode goes on past them.
  if (tjDecompressHeader3(handle.get(), file.data(), file.size(), &width, &height, &subsampling,
                          &colour_space) != 0 &&
      tjGetErrorCode(handle.get()) != TJERR_WARNING) {
    return fail(tj_error(handle));
  }
  // This must precede the casts below, which would turn a negative number into a huge unsigned
  // size.
  if (width < 1 || height < 1) {
    return fail(
        RawFfiError::invalid_image(fmt::format("JPEG header reports {}x{}", width, height)));
  }
  return Header{
      .size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)},
      .inks = colour_space == TJCS_CMYK || colour_space == TJCS_YCCK,
  };
}

constexpr std::size_t ink_channels = 4;

// Photoshop stores each ink inverted, 255 meaning none, and the writers of CMYK JPEGs follow it, so
// each channel of light is what its ink and the black leave through.
void inks_to_rgb(std::span<const std::uint8_t> inks, RgbImage& image) {
  const std::span<std::uint8_t> out = image.pixels();
  for (std::size_t pixel = 0; pixel < out.size() / RgbImage::channels; ++pixel) {
    const auto cmyk = inks.subspan(pixel * ink_channels, ink_channels);
    for (std::size_t channel = 0; channel < RgbImage::channels; ++channel) {
      // Adding 127 before dividing by 255 rounds to the nearest value. An ink of 200 with no black
      // (255) gives 51,127 / 255 = 200, and full black (0) gives 0. The largest product, 255 x
      // 255, comes to 255, so the cast never cuts anything off.
      const unsigned light = unsigned{cmyk[channel]} * cmyk[3];
      out[pixel * RgbImage::channels + channel] = static_cast<std::uint8_t>((light + 127) / 255);
    }
  }
}

// Sorts a decode's status into three: clean gives an empty warning, a mere warning is a success
// that carries its text, and anything else fails. It must be asked before the handle is used
// again, as it reads the handle's last error.
CodecResult<JpegWarning> answer(const Handle& handle, int status) {
  if (status == 0) return JpegWarning();
  if (tjGetErrorCode(handle.get()) == TJERR_WARNING) return JpegWarning(tj_error(handle));
  return fail(tj_error(handle));
}

Size scaled_size(Size stored, std::uint32_t target_long_edge) {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  std::optional<tjscalingfactor> best;
  for (const tjscalingfactor factor : std::span(factors, factors != nullptr ? count : 0)) {
    // Scales that fall short of the target are passed over. With `full_size` as the target none
    // can reach it, so `best` stays empty and the picture keeps its stored size.
    if (stored.long_edge() * factor.num / factor.denom < target_long_edge) continue;
    // Compares two fractions by cross multiplication, without rounding: 3/8 replaces 1/2 because 3
    // x 2 is less than 1 x 8.
    if (!best || factor.num * best->denom < best->num * factor.denom) best = factor;
  }
  const tjscalingfactor chosen = best.value_or(tjscalingfactor{1, 1});
  return {TJSCALED(stored.width, chosen), TJSCALED(stored.height, chosen)};
}

}  // namespace

CodecResult<Size> jpeg_dimensions(ByteView file) {
  return TRY(read_header(TRY(new_decompressor()), file)).size;
}

CodecResult<TolerantJpeg> decode_jpeg_scaled_tolerant(ByteView file, std::uint32_t target_long_edge,
                                                      std::uint64_t max_pixels) {
  const Size stored = TRY(jpeg_dimensions(file));
  // The ceiling applies to the stored size, not the scaled one, so a huge file is refused even for
  // a tiny target, and before the image is allocated.
  if (stored.pixels() > max_pixels) return fail(RawFfiError::too_large(stored, max_pixels));

  RgbImage image = TRY(RgbImage::black(scaled_size(stored, target_long_edge)));
  JpegWarning warning = TRY(decode_jpeg_into(file, image));
  return TolerantJpeg{std::move(image), std::move(warning)};
}

CodecResult<RgbImage> decode_jpeg_scaled_limited(ByteView file, std::uint32_t target_long_edge,
                                                 std::uint64_t max_pixels) {
  TolerantJpeg decoded = TRY(decode_jpeg_scaled_tolerant(file, target_long_edge, max_pixels));
  if (decoded.warning) return fail(std::move(*decoded.warning));
  return std::move(decoded.image);
}

// The image's dimensions choose the scale, as TurboJPEG fits its output to the width and height it
// is given. They should therefore come from `scaled_size` or be the file's own.
CodecResult<JpegWarning> decode_jpeg_into(ByteView file, RgbImage& image) {
  const Handle handle = TRY(new_decompressor());
  const auto width = static_cast<int>(image.size().width);
  const auto height = static_cast<int>(image.size().height);
  if (!TRY(read_header(handle, file)).inks) {
    return answer(
        handle, tjDecompress2(handle.get(), file.data(), file.size(), image.pixels().data(), width,
                              static_cast<int>(image.row_bytes()), height, TJPF_RGB, decode_flags));
  }
  // Four bytes a pixel in place of three: a 600 x 400 image of 720,000 bytes needs 960,000 here.
  // The row step of 0 passed below means tightly packed rows, which `inks_to_rgb` relies on.
  Bytes inks = TRY(try_zeroed(image.pixels().size() / RgbImage::channels * ink_channels));
  const JpegWarning warning =
      TRY(answer(handle, tjDecompress2(handle.get(), file.data(), file.size(), inks.data(), width,
                                       0, height, TJPF_CMYK, decode_flags)));
  // Reached after a warning too, so whatever was decoded of a damaged file is still converted.
  inks_to_rgb(inks, image);
  return warning;
}

CodecResult<Bytes> encode_jpeg(const RgbImage& image, int quality) {
  return encode_jpeg(image, {.size = image.size()}, quality);
}

CodecResult<Bytes> encode_jpeg(const RgbImage& image, Region region, int quality) {
  const Handle handle = TRY(adopt(tjInitCompress(), "tj3Init(COMPRESS) failed"));
  // The pointer starts at the region's first pixel, while the row step passed below stays that of
  // the whole image, so each step lands on the same column one row down. The region's bounds are
  // not checked here; the caller must keep them.
  const auto corner = image.row(region.y).subspan(region.x * RgbImage::channels);
  unsigned char* encoded = nullptr;
  unsigned long length = 0;
  // A null pointer and a zero length make TurboJPEG allocate the output itself. This frees it on
  // failure as well, and after the copy on success.
  const ScopeExit free_encoded([&] { tjFree(encoded); });
  if (tjCompress2(handle.get(), corner.data(), static_cast<int>(region.size.width),
                  static_cast<int>(image.row_bytes()), static_cast<int>(region.size.height),
                  TJPF_RGB, &encoded, &length, TJSAMP_420, quality, TJFLAG_ACCURATEDCT) != 0) {
    return fail(tj_error(handle));
  }
  return try_copy({encoded, length});
}

}  // namespace vorlen::preview
