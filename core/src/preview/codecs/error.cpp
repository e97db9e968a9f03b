/*
 * Builds the errors that the JPEG and RAW codecs hand back. Each has a full sentence as its
 * message and a terse diagnostic made of fixed words and numbers. Nothing here decides whether
 * something failed; the callers do, and pass in the step, code or size.
 */
#include "preview/codecs/error.h"

#include <fmt/core.h>

namespace vorlen::preview {

RawFfiError RawFfiError::libraw(Kind kind, int code, std::size_t source_bytes) {
  const std::string label = fmt::format("<{} bytes in memory>", source_bytes);
  // Shared by the steps whose texts differ only in wording; code -5 from unpacking gives the
  // diagnostic `libraw_unpack(-5)`.
  const auto failed = [&](std::string_view what, std::string_view word) {
    return RawFfiError{kind, fmt::format("LibRaw {} for {}: code {}", what, label, code),
                       fmt::format("{}({})", word, code), code};
  };
  switch (kind) {
    case Kind::libraw_unpack_thumb:
      return failed("failed to unpack the thumbnail", "libraw_unpack_thumb");
    case Kind::libraw_unpack: return failed("failed to unpack the raw image", "libraw_unpack");
    case Kind::libraw_process: return failed("failed to process the raw image", "libraw_process");
    case Kind::libraw_mem_thumb: return failed("produced no memory thumbnail", "libraw_mem_thumb");
    case Kind::libraw_mem_image: return failed("produced no memory image", "libraw_mem_image");
    // Here `code` is the type of the thumbnail that was found, not an error that LibRaw returned.
    case Kind::not_a_jpeg_thumbnail:
      return {kind,
              fmt::format("the embedded thumbnail for {} is not a JPEG (kind {})", label, code),
              fmt::format("thumb_not_jpeg({})", code), code};
    // Takes `libraw_open_buffer`, and would word any kind without a case of its own as a failed
    // opening.
    default:
      return {kind,
              fmt::format("LibRaw failed to open a {}-byte buffer: code {}", source_bytes, code),
              fmt::format("libraw_open_buffer({}, bytes={})", code, source_bytes), code};
  }
}

RawFfiError RawFfiError::turbo_jpeg(std::string_view why) {
  // The library's text goes into the message alone, so the diagnostic is the same for every such
  // failure.
  return {Kind::turbo_jpeg, fmt::format("libjpeg-turbo error: {}", why), "turbojpeg"};
}

RawFfiError RawFfiError::invalid_image(std::string_view why) {
  return {Kind::invalid_image, fmt::format("invalid image buffer: {}", why), "invalid_image"};
}

RawFfiError RawFfiError::too_large(Size size, std::uint64_t max_pixels) {
  return {
      Kind::too_large,
      fmt::format("{}x{} exceeds the {}-pixel decode ceiling", size.width, size.height, max_pixels),
      fmt::format("too_large({}x{})", size.width, size.height)};
}

RawFfiError RawFfiError::allocation(std::uint64_t bytes) {
  return {Kind::allocation, fmt::format("could not allocate {} bytes for a decoded image", bytes),
          fmt::format("allocation({})", bytes)};
}

}  // namespace vorlen::preview
