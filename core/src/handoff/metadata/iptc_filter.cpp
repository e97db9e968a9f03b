/*
 * Walks Photoshop resource blocks and writes back those that may stay, with the IPTC block rebuilt
 * from its remaining datasets. Bare datasets can be wrapped as a block first, so that they go
 * through the same filter. Any block or dataset that does not parse fails the whole call.
 */
#include "handoff/metadata/iptc_filter.h"

namespace vorlen::handoff {
namespace {

constexpr std::uint16_t iptc_block = 0x0404;

// These are copies of the EXIF and XMP data, which can hold coordinates.
bool repeats_other_metadata(std::uint16_t block) {
  return block >= 0x0422 && block <= 0x0424;
}

bool is_location(std::uint8_t record, std::uint8_t dataset) {
  // In IPTC's record 2, datasets 26 and 27 name the content's location, and 90 to 101 run from the
  // city to the country.
  return record == 2 && (dataset == 26 || dataset == 27 || (dataset >= 90 && dataset <= 101));
}

std::size_t even(std::size_t length) {
  return length + length % 2;
}

void append_block(Bytes& out, ByteView header, ByteView data) {
  append(out, header);
  // States the length without the padding byte that an odd length gets after the data.
  append_number(out, static_cast<std::uint32_t>(data.size()), Endian::big);
  append(out, data);
  out.resize(out.size() + data.size() % 2);
}

bool is_padding(ByteView rest) {
  return rest.text().find_first_not_of('\0') == std::string_view::npos;
}

MetadataResult<Bytes> without_location(ByteView datasets) {
  Bytes kept;
  while (!is_padding(datasets)) {
    // A dataset is 0x1C, record, number and a two-byte length, then its value: a city of "Oslo"
    // takes 5 + 4 = 9 bytes. A length with its top bit set announces the extended form, which is
    // refused. Zeros at the end are dropped.
    const std::uint16_t length = TRY(or_malformed(datasets.u16(3, Endian::big)));
    if (datasets.u8(0) != 0x1C || length >= 0x8000) return fail(Malformed{});
    const ByteView dataset = TRY(or_malformed(datasets.slice(0, 5U + length)));
    if (!is_location(dataset.u8(1).value_or(0), dataset.u8(2).value_or(0))) append(kept, dataset);
    datasets = datasets.after(dataset.size());
  }
  return kept;
}

}  // namespace

// A block is "8BIM", its id, a counted name, the size of its data, and the data.
MetadataResult<Bytes> filter_iptc_location(ByteView resources) {
  Bytes kept;
  while (!resources.empty()) {
    if (!resources.starts_with("8BIM")) return fail(Malformed{});
    const std::uint16_t id = TRY(or_malformed(resources.u16(4, Endian::big)));
    // The name's length byte and the name are padded together to an even size: an empty name gives
    // a header of 8 bytes, one of three letters 10.
    const ByteView header = resources.first(6 + even(1U + TRY(or_malformed(resources.u8(6)))));
    const std::uint32_t size = TRY(or_malformed(resources.u32(header.size(), Endian::big)));
    const ByteView data = TRY(or_malformed(resources.slice(header.size() + 4, size)));
    if (id == iptc_block) {
      append_block(kept, header, TRY(without_location(data)));
    } else if (!repeats_other_metadata(id)) {
      append_block(kept, header, data);
    }
    resources = resources.after(header.size() + 4 + even(size));
  }
  return kept;
}

Bytes iptc_resource(ByteView datasets) {
  Bytes block;
  append_block(block, "8BIM\x04\x04\0\0"sv, datasets);
  return block;
}

}  // namespace vorlen::handoff
