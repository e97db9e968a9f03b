#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "preview/size.h"

namespace vorlen::preview {

// A failure of LibRaw or libjpeg-turbo, or a picture that we refuse to hand them.
struct RawFfiError {
  enum class Kind {
    libraw_open_buffer,
    libraw_unpack_thumb,
    libraw_unpack,
    libraw_process,
    libraw_mem_thumb,
    libraw_mem_image,
    not_a_jpeg_thumbnail,
    turbo_jpeg,
    invalid_image,
    too_large,
    allocation,
  };

  Kind kind;
  std::string message;
  std::string diagnostic;  // Short, and free of anything about the user.
  int libraw_code = 0;

  // `kind` is the step of LibRaw that answered `code` for a file of `source_bytes`.
  static RawFfiError libraw(Kind kind, int code, std::size_t source_bytes);
  static RawFfiError turbo_jpeg(std::string_view why);
  static RawFfiError invalid_image(std::string_view why);
  static RawFfiError too_large(Size size, std::uint64_t max_pixels);
  static RawFfiError allocation(std::uint64_t bytes);
};

template <class T>
using CodecResult = Result<T, RawFfiError>;

}  // namespace vorlen::preview
