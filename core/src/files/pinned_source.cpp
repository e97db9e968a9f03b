/*
 * Opens an original once, beneath a root, and answers later questions from that open handle.
 * Errors from the file calls become a SourceGuardError, which keeps failures to open apart from
 * failures to read. Reads check the size first, then allocate, then read, and add to the atomic
 * count of delivered bytes only once they have succeeded.
 */
#include "files/pinned_source.h"

#include <algorithm>
#include <cerrno>

#include "base/text.h"

namespace vorlen::files {
namespace {

using Kind = SourceGuardError::Kind;

SourceGuardError open_failed(const IoError& error) {
  // A loop of links stays a loop; a link out of the root is what a folder moved away leaves.
  if (error.os_error == EXDEV) return {Kind::link, error.kind};
  // The same kind with a system error number stays a plain failure to open.
  const bool is_other_kind = error.kind == IoErrorKind::invalid_input && error.os_error == 0;
  return {is_other_kind ? Kind::not_a_file : Kind::open, error.kind};
}

SourceGuardError read_failed(const IoError& error) {
  return {Kind::read, error.kind};
}

SourceGuardError too_large(std::uint64_t bytes, std::uint64_t max) {
  return {.kind = Kind::too_large, .bytes = bytes, .max = max};
}

SourceResult<void> resize(Bytes& buffer, std::uint64_t length) {
  try {
    buffer.reserve(length);  // Exactly: growing by itself could double a buffer of 500 MB.
    buffer.resize(length);
    return {};
  } catch (const std::bad_alloc&) {
    return fail(SourceGuardError{.kind = Kind::allocation, .bytes = length});
  }
}

}  // namespace

bool is_plain_relative(std::string_view path) {
  const std::vector<std::string_view> parts = text::split(path, '/');
  // Whole components are compared with "..", so "x/.." is refused while "x/a..b" passes.
  return !path.empty() && is_component(parts.front()) && !path.contains('\0') &&
         std::ranges::count(parts, "..") == 0;
}

SourceResult<PinnedSource> PinnedSource::pin(const Dir& root, std::string_view path) {
  if (!is_plain_relative(path)) return fail(SourceGuardError{Kind::unsafe_rel_path});
  return PinnedSource(TRY(root.open_file(path, Links::beneath).map_error(open_failed)));
}

SourceResult<Metadata> PinnedSource::metadata() const {
  return file_.metadata().map_error(read_failed);
}

SourceResult<std::uint64_t> PinnedSource::len() const {
  return TRY(metadata()).size;
}

SourceResult<ContentStamp> PinnedSource::identity() const {
  return TRY(identity_and_id()).first;
}

SourceResult<std::pair<ContentStamp, FileId>> PinnedSource::identity_and_id() const {
  const Metadata now = TRY(metadata());
  if (now.modified.seconds < 0)
    return fail(SourceGuardError{Kind::read, IoErrorKind::invalid_data});
  return std::pair(ContentStamp{now.size, now.modified}, now.id);
}

SourceResult<FileId> PinnedSource::file_id() const {
  return TRY(metadata()).id;
}

SourceResult<Path> PinnedSource::handle_path() const {
  return file_.path().map_error(read_failed);
}

SourceResult<Bytes> PinnedSource::read_range(std::uint64_t offset, std::uint64_t length) const {
  const std::uint64_t size = TRY(len());
  // Subtracting keeps the check itself from wrapping around; the sum of both is only formed after
  // it.
  if (length > no_size_limit - offset) return fail(too_large(no_size_limit, max_source_bytes));
  if (length > max_source_bytes || offset + length > size) {
    // In a file of 100 bytes, offset 90 with length 20 reports 110 bytes against a maximum of 100.
    return fail(too_large(offset + length, std::min(size, max_source_bytes)));
  }
  Bytes bytes;
  TRY(resize(bytes, length));
  TRY(file_.read_exact_at(offset, bytes).map_error(read_failed));
  *bytes_read_ += length;
  return bytes;
}

SourceResult<Bytes> PinnedSource::read_bytes(std::uint64_t cap) const {
  Bytes bytes;
  TRY(read_bytes_into(bytes, cap));
  return bytes;
}

SourceResult<void> PinnedSource::read_bytes_into(Bytes& buffer, std::uint64_t cap) const {
  cap = std::min(cap, max_source_bytes);
  buffer.clear();
  // Asking for one byte more than there should be shows whether the file has grown meanwhile.
  for (std::uint64_t expected = TRY(len()); expected <= cap;) {
    const std::size_t filled = buffer.size();
    // With 10 bytes expected, 11 are asked for. If all 11 arrive and the file is now 15 long, the
    // next round keeps them and asks for 5 more from offset 11; getting 4 ends the loop with 15.
    TRY(resize(buffer, expected + 1));
    const auto rest = std::span(buffer).subspan(filled);
    buffer.resize(filled + TRY(file_.read_at(filled, rest).map_error(read_failed)));
    if (buffer.size() <= expected) {
      *bytes_read_ += buffer.size();
      return {};
    }
    // Never less than what is already read, so the next resize cannot cut bytes off.
    expected = std::max<std::uint64_t>(TRY(len()), buffer.size());
  }
  // A file that outgrows `cap` on the way ends here too, with the part read so far still in
  // `buffer`.
  return fail(too_large(std::max<std::uint64_t>(TRY(len()), buffer.size()), cap));
}

}  // namespace vorlen::files
