#pragma once

#include "preview/containers/byte_source.h"

// The header of Fujifilm's RAF.
namespace vorlen::preview::raf {

constexpr std::string_view signature = "FUJIFILMCCD-RAW ";

// Where the camera's JPEG, which also holds the EXIF data, is said to be, if the file is a RAF.
inline std::optional<Span> jpeg_span(ByteView head) {
  const std::optional<std::uint32_t> offset = head.u32(84, Endian::big);
  const std::optional<std::uint32_t> length = head.u32(88, Endian::big);
  if (!head.starts_with(signature) || !offset || !length) return std::nullopt;
  return Span{*offset, *length};
}

}  // namespace vorlen::preview::raf
