/*
 * Turns a grid index, with the stamp of the catalog state it was read from, into one run of bytes
 * and back. Writing gathers the fields in `Out`, which closes them with a BLAKE3 hash. Reading
 * checks the leading mark and the hash, then takes the fields through `In`. Nothing in the bytes
 * names a field, so the writer and the reader must keep the same order and change together. Input
 * that does not fit gives no layout at all, not a partial one.
 */
#include "catalog/browse/kept_layout.h"

#include <algorithm>

#include "base/hash.h"

namespace vorlen::catalog {
namespace {

constexpr std::string_view magic = "VORLEN-GRID-LAYOUT\n";
// Raised whenever the file's shape changes, or what `build_grid_index` makes of the same rows:
// a layout of another format is read afresh from the catalog.
constexpr std::uint32_t format = 2;
constexpr std::size_t hash_size = std::tuple_size_v<Hash256>;

// Numbers of fixed width go out in little-endian order whatever the machine, and a text carries
// its length in bytes before it, since there is no terminator to look for.
class Out {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void u64(std::uint64_t value) { append_number(bytes_, value, Endian::little); }
  void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
  // Seven bits a byte, low first: ids that follow one another take one byte each.
  void varint(std::uint64_t value) {
    // The high bit says that more bytes follow. 300 goes out as 0xAC 0x02: its low seven bits,
    // 0x2C, with that bit set, then 300 >> 7 = 2.
    while (value >= 0x80) {
      u8(static_cast<std::uint8_t>(value | 0x80));
      value >>= 7;
    }
    u8(static_cast<std::uint8_t>(value));
  }
  void text(std::string_view value) {
    varint(value.size());
    append(bytes_, ByteView(value));
  }
  void optional_text(const std::optional<std::string>& value) {
    u8(value.has_value());
    if (value) text(*value);
  }
  void optional_i64(std::optional<std::int64_t> value) {
    u8(value.has_value());
    if (value) i64(*value);
  }

  // The hash covers everything before it, the mark included, and comes last, where the reader can
  // split it off by its fixed length. The buffer is moved out, so this ends the use of the object.
  Bytes finish() && {
    Blake3 hash;
    hash.update(bytes_);
    append(bytes_, hash.finish());
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
};

// Reads what `Out` wrote; the first field that is not all there fails the rest.
class In {
 public:
  explicit In(ByteView bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  bool at_end() const { return at_ == bytes_.size(); }

  std::uint8_t u8() {
    // After a failure nothing more is looked at and each number reads as 0, so a caller may read a
    // run of fields and ask `ok()` once after them.
    const auto value = ok_ ? bytes_.u8(at_) : std::nullopt;
    return take(value, 1);
  }
  std::uint64_t u64() {
    const auto value = ok_ ? bytes_.u64(at_, Endian::little) : std::nullopt;
    return take(value, 8);
  }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  std::uint64_t varint() {
    std::uint64_t value = 0;
    // Shifts 0 to 63 make ten bytes at most. A tenth byte that still announces another fails the
    // read, so the loop ends on any input.
    for (int shift = 0; ok_ && shift < 64; shift += 7) {
      const std::uint8_t byte = u8();
      value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return value;
    }
    ok_ = false;
    return 0;
  }
  std::string text() {
    const std::uint64_t size = varint();
    const std::optional<ByteView> found = ok_ ? bytes_.slice(at_, size) : std::nullopt;
    if (!found) {
      ok_ = false;
      return {};
    }
    at_ += size;
    return std::string(found->text());
  }
  std::optional<std::string> optional_text() {
    if (u8() == 0) return std::nullopt;
    return text();
  }
  std::optional<std::int64_t> optional_i64() {
    if (u8() == 0) return std::nullopt;
    return i64();
  }
  // A count of things that take at least `each` bytes, which the rest must have room for.
  std::size_t count(std::size_t each) {
    const std::uint64_t count = u64();
    // Dividing what is left avoids the overflow that multiplying a huge count could bring. With 10
    // bytes left and `each` 4, 10 / 4 = 2, so a count of 3 fails before the caller allocates for
    // it.
    if (each > 0 && count > (bytes_.size() - std::min(at_, bytes_.size())) / each) ok_ = false;
    return ok_ ? static_cast<std::size_t>(count) : 0;
  }

 private:
  template <class T>
  T take(std::optional<T> value, std::size_t size) {
    if (!value) {
      ok_ = false;
      return 0;
    }
    at_ += size;
    return *value;
  }

  ByteView bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

// Folds the sign into the lowest bit, so that small differences stay short as a varint either way:
// 0, -1, 1, -2 become 0, 1, 2, 3.
std::uint64_t zigzag(std::int64_t value) {
  return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

std::int64_t unzigzag(std::uint64_t value) {
  return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

}  // namespace

SqlResult<LayoutStamp> read_layout_stamp(sqlite::Connection& db, std::string catalog_name,
                                         const GridOrder& order, std::string catalog_place) {
  return LayoutStamp{std::move(catalog_name), std::move(catalog_place),
                     TRY(db.one<std::int64_t>("PRAGMA user_version")),
                     TRY(read_catalog_revision(db)), order};
}

SqlResult<std::int64_t> read_catalog_revision(sqlite::Connection& db) {
  return db.one<std::int64_t>("SELECT revision FROM catalog_revision WHERE id = 1");
}

Bytes write_kept_layout(const LayoutStamp& stamp, const GridIndex& index) {
  Out out;
  for (const char letter : magic) out.u8(static_cast<std::uint8_t>(letter));
  out.u64(format);
  out.text(stamp.catalog_name);
  out.text(stamp.catalog_place);
  out.i64(stamp.schema_version);
  out.i64(stamp.catalog_revision);
  out.optional_text(stamp.order.shoot_uid);
  // The sort is kept by name and not by its number in the enum; a name that `from_name` does not
  // find makes the reader give nothing.
  out.text(name_of(stamp.order.sort));
  out.u8(stamp.order.descending);

  const std::vector<ImageId>& ids = index.ids();
  out.u64(ids.size());
  ImageId before = 0;
  // Each id is written as its difference from the one before, the first from 0. Ids 5, 6, 4 give
  // 5, 1, -2 and go out as 10, 2, 3. Differences from -64 to 63 fit in one byte.
  for (const ImageId id : ids) out.varint(zigzag(id - std::exchange(before, id)));
  // No count precedes the verdicts: the reader takes one for each id.
  for (const CullState cull : index.statuses()) out.u8(static_cast<std::uint8_t>(cull));

  out.u64(index.sections().size());
  for (const Section& section : index.sections()) {
    out.text(section.id);
    out.optional_text(section.name);
    out.optional_text(section.shoot_uid);
    out.optional_text(section.scene_uid);
    out.u64(section.first);
    out.u64(section.count);
    out.optional_i64(section.from);
    out.optional_i64(section.to);
  }
  return std::move(out).finish();
}

std::optional<KeptLayout> read_kept_layout(ByteView bytes, CullFilter filter) {
  // The size is checked first, because the subtraction below would wrap for input shorter than the
  // hash.
  if (bytes.size() < magic.size() + hash_size || !bytes.starts_with(magic)) return std::nullopt;
  const ByteView body = bytes.first(bytes.size() - hash_size);
  Blake3 hash;
  hash.update(body);
  if (ByteView(hash.finish()) != bytes.after(body.size())) return std::nullopt;

  In in(body.after(magic.size()));
  // The format is settled before the other fields, whose shape depends on it. A failed read gives
  // 0, which is refused here too.
  if (in.u64() != format) return std::nullopt;
  LayoutStamp stamp;
  stamp.catalog_name = in.text();
  stamp.catalog_place = in.text();
  stamp.schema_version = in.i64();
  stamp.catalog_revision = in.i64();
  stamp.order.shoot_uid = in.optional_text();
  const std::optional<GridSort> sort = from_name<GridSort>(in.text());
  stamp.order.descending = in.u8() != 0;
  if (!in.ok() || !sort) return std::nullopt;
  stamp.order.sort = *sort;

  // Each photo takes a byte for its id at least, and one for its verdict.
  std::vector<ImageId> ids(in.count(2));
  ImageId before = 0;
  // A running total undoes the differences: 10, 2, 3 become 5, 1, -2 and so ids 5, 6, 4.
  for (ImageId& id : ids) id = before += unzigzag(in.varint());
  std::vector<CullState> statuses(ids.size());
  for (CullState& cull : statuses) {
    const std::uint8_t value = in.u8();
    // The cast would accept any byte, so values beyond the last verdict are refused before it.
    if (value > static_cast<std::uint8_t>(CullState::reject)) return std::nullopt;
    cull = static_cast<CullState>(value);
  }

  // A section takes a byte for its name's length at least, and three more for what it may lack.
  std::vector<Section> sections(in.count(4));
  std::size_t covered = 0;
  for (Section& section : sections) {
    section.id = in.text();
    section.name = in.optional_text();
    section.shoot_uid = in.optional_text();
    section.scene_uid = in.optional_text();
    section.first = in.u64();
    section.count = in.u64();
    section.from = in.optional_i64();
    section.to = in.optional_i64();
    // The sections follow one another without a gap, as the index takes them.
    if (section.first != covered || section.count == 0 || section.count > ids.size() - covered) {
      return std::nullopt;
    }
    covered += section.count;
  }
  // Bytes left over are refused like missing ones. A layout may have photos and no sections, but
  // if it has sections they must reach the last photo.
  if (!in.ok() || !in.at_end() || (!sections.empty() && covered != ids.size())) return std::nullopt;
  // The filter comes from the caller and is not part of the bytes, so one kept layout serves any
  // filter.
  return KeptLayout{std::move(stamp),
                    GridIndex(std::move(ids), std::move(statuses), std::move(sections), filter)};
}

}  // namespace vorlen::catalog
