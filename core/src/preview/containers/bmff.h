#pragma once

#include <string>
#include <string_view>

#include "preview/containers/byte_source.h"

// The boxes of the ISO base media format, which Canon's CR3 is made of.
namespace vorlen::preview::bmff {

// What a "uuid" box begins with.
constexpr std::uint64_t identifier_size = 16;
// That of the box with Canon's TIFF structures ("CMT1" to "CMT4") and its thumbnail.
constexpr std::string_view canon_metadata_identifier =
    "\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48";

// The bytes from `start` up to `end`, which is never before it.
struct Range {
  std::uint64_t start = 0;
  std::uint64_t end = 0;

  Span span() const { return {start, end - start}; }
  Span first(std::uint64_t limit) const { return {start, std::min(end - start, limit)}; }
  Range after(std::uint64_t count) const { return {start + std::min(end - start, count), end}; }
};

struct Box {
  std::string type;
  Range body;
};

// The box that `range` begins with, if it is well formed and ends within the range.
std::optional<Box> box_header(ByteSource& source, Range range);
// The first box of a type among those that follow each other in `range`.
std::optional<Box> find_box(ByteSource& source, Range range, std::string_view type);

// Where the top-level boxes after "ftyp" are, if the file is a CR3.
std::optional<Range> cr3_boxes(ByteSource& source);
bool is_canon_metadata(ByteSource& source, const Box& box);
// Where the children of Canon's metadata box are, if the file is a CR3 that has one.
std::optional<Range> cr3_metadata_boxes(ByteSource& source);

}  // namespace vorlen::preview::bmff
