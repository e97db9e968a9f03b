/*
 * Reads box headers one at a time through a ByteSource and steps from box to box without loading
 * their bodies. box_header checks each size against the enclosing range, and the searches, the CR3
 * check and the descent to Canon's metadata all build on it. A malformed header ends a search just
 * as the end of the range does.
 */
#include "preview/containers/bmff.h"

namespace vorlen::preview::bmff {
namespace {

constexpr std::uint64_t short_header = 8;
constexpr std::uint64_t long_header = 16;
constexpr std::uint32_t size_runs_to_end = 0;
constexpr std::uint32_t size_follows = 1;

bool begins_with(ByteSource& source, Range range, std::string_view prefix) {
  // A range shorter than the prefix gives a shorter read, which then compares unequal.
  const std::optional<Bytes> head = source.read(range.first(prefix.size()));
  return head && ByteView(*head).text() == prefix;
}

template <class Wanted>
std::optional<Box> find_box_if(ByteSource& source, Range range, Wanted wanted) {
  while (std::optional<Box> box = box_header(source, range)) {
    if (wanted(*box)) return box;
    // A box is at least as long as its header, so each step moves on by 8 bytes or more and the
    // loop must end.
    range.start = box->body.end;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Box> box_header(ByteSource& source, Range range) {
  const std::optional<Bytes> head = source.read(range.first(short_header));
  if (!head || head->size() < short_header) return std::nullopt;

  std::uint64_t size = *ByteView(*head).u32(0, Endian::big);
  std::uint64_t header = short_header;
  if (size == size_runs_to_end) {
    size = range.span().len;
  } else if (size == size_follows) {
    const Bytes wide = source.read(range.after(short_header).first(8)).value_or(Bytes());
    // A 64-bit size that cannot be read becomes 0, which the check against the header length below
    // refuses.
    size = ByteView(wide).u64(0, Endian::big).value_or(0);
    header = long_header;
  }
  // Must come before the Box is built: it keeps the body's end from lying before its start or
  // outside the range. With a 16-byte header, a size of 17 leaves a body of one byte.
  if (size < header || size > range.span().len) return std::nullopt;
  return Box{std::string(ByteView(*head).after(4).text()),
             {range.start + header, range.start + size}};
}

std::optional<Box> find_box(ByteSource& source, Range range, std::string_view type) {
  return find_box_if(source, range, [&](const Box& box) { return box.type == type; });
}

std::optional<Range> cr3_boxes(ByteSource& source) {
  const std::optional<Box> first = box_header(source, {0, source.size()});
  if (!first || first->type != "ftyp" || !begins_with(source, first->body, "crx ")) {
    return std::nullopt;
  }
  return Range{first->body.end, source.size()};
}

bool is_canon_metadata(ByteSource& source, const Box& box) {
  return box.type == "uuid" && begins_with(source, box.body, canon_metadata_identifier);
}

std::optional<Range> cr3_metadata_boxes(ByteSource& source) {
  const std::optional<Range> top_level = cr3_boxes(source);
  if (!top_level) return std::nullopt;
  const std::optional<Box> movie = find_box(source, *top_level, "moov");
  if (!movie) return std::nullopt;
  const std::optional<Box> metadata = find_box_if(
      source, movie->body, [&](const Box& box) { return is_canon_metadata(source, box); });
  if (!metadata) return std::nullopt;
  // The child boxes start only after the identifier.
  return metadata->body.after(identifier_size);
}

}  // namespace vorlen::preview::bmff
