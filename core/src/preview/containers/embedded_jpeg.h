#pragma once

#include <vector>

#include "preview/containers/byte_source.h"

// Finds the JPEGs that a camera put into a RAW file by reading its directories alone. A damaged or
// hostile file yields fewer of them, never an error or unbounded work.
namespace vorlen::preview {

// Where up to four of them are, the largest picture first.
std::vector<Span> locate(ByteSource& file, std::uint32_t min_long_edge = 1);

// The bytes of `span`, if they are a whole JPEG.
std::optional<Bytes> read_candidate(ByteSource& file, Span span);

// The largest of them.
std::optional<Bytes> embedded_jpeg(ByteSource& file, std::uint32_t min_long_edge = 1);

}  // namespace vorlen::preview
