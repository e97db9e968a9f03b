/*
 * Reads the facts of a photo from an open file or from memory, both through the same byte budget
 * and read_container. For a file, a cached window sits under the budget and remembers the first
 * disk error. Parsing sees such an error only as bytes that are not there, so the error is looked
 * up once parsing is done.
 */
#include "import/exif/metadata.h"

#include <fmt/core.h>

#include <cmath>

#include "import/exif/containers.h"

namespace vorlen::import {
namespace {

constexpr std::uint64_t window_size = 16 * 1024;
// Far more than any camera's directories need, and a bound on what a hostile file can cause.
constexpr std::uint64_t read_budget = 1024 * 1024;

// Tags are many small reads close to each other, so the disk is asked for a window at a time.
class WindowedFile final : public preview::ByteSource {
 public:
  WindowedFile(const files::File& file, std::uint64_t size) : file_(file), size_(size) {}

  std::uint64_t size() const override { return size_; }
  const std::optional<IoError>& error() const { return error_; }

 private:
  std::optional<Bytes> fetch(preview::Span span) override {
    // After an error the disk is not asked again, so the first error is the one reported.
    if (!error_ && !in_window(span)) move_window(span);
    const std::optional<ByteView> bytes = in_window(span);
    return bytes ? std::optional(bytes->to_bytes()) : std::nullopt;
  }

  std::optional<ByteView> in_window(preview::Span span) const {
    if (span.offset < start_) return std::nullopt;
    return ByteView(window_).slice(span.offset - start_, span.len);
  }

  void move_window(preview::Span span) {
    // The start is rounded down to a multiple of 4 KiB, so a read slightly before this one may
    // still hit the window: offset 10000 starts it at 8192. A span that would not fit makes the
    // window longer.
    start_ = span.offset - span.offset % (window_size / 4);
    window_.resize(std::max(window_size, span.offset + span.len - start_));
    const IoResult<std::size_t> read = file_.read_at(start_, window_);
    // Cut to what was really read, so that the zeros from the resize never pass for file contents
    // near the end.
    window_.resize(read.value_or(0));
    if (!read) error_ = read.error();
  }

  const files::File& file_;
  std::uint64_t size_;
  std::uint64_t start_ = 0;
  Bytes window_;
  std::optional<IoError> error_;
};

FileMeta read_within_budget(preview::ByteSource& file) {
  preview::BudgetedSource budgeted(file, read_budget);
  return read_container(budgeted);
}

}  // namespace

std::optional<std::string> FileMeta::shutter_text() const {
  if (!exposure_seconds) return std::nullopt;
  const double seconds = *exposure_seconds;
  // Short times become fractions and longer ones tenths: 0.25 gives "1/4", a third of a second
  // gives "0.3".
  if (seconds < 0.29) return fmt::format("1/{:.0f}", std::round(1 / seconds));
  return fmt::format("{:g}", std::round(seconds * 10) / 10);
}

IoResult<FileMeta> read_metadata(const files::File& file) {
  WindowedFile source(file, TRY(file.metadata()).size);
  FileMeta meta = read_within_budget(source);
  // Without this check a failing disk would look like a photo that has no facts.
  if (source.error()) return fail(*source.error());
  return meta;
}

FileMeta read_metadata(ByteView contents) {
  preview::MemorySource source(contents);
  return read_within_budget(source);
}

}  // namespace vorlen::import
