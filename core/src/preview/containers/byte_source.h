#pragma once

#include <cstdint>
#include <optional>

#include "base/bytes.h"

namespace vorlen::preview {

// A range of a file's bytes.
struct Span {
  std::uint64_t offset = 0;
  std::uint64_t len = 0;

  bool operator==(const Span&) const = default;
};

// An untrusted file that is read piece by piece, so that walking its directories never loads it.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  virtual std::uint64_t size() const = 0;

  bool holds(Span span) const { return span.offset <= size() && span.len <= size() - span.offset; }
  // Exactly these bytes; nothing when they are not all there or cannot be read.
  std::optional<Bytes> read(Span span) { return holds(span) ? fetch(span) : std::nullopt; }
  // The first `limit` bytes, or all when there are fewer.
  std::optional<Bytes> head(std::uint64_t limit) { return read({0, std::min(size(), limit)}); }

 private:
  // `span` lies within the file.
  virtual std::optional<Bytes> fetch(Span span) = 0;
};

// Bytes in memory, which must outlive this.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }

 private:
  std::optional<Bytes> fetch(Span span) override {
    return bytes_.after(span.offset).first(span.len).to_bytes();
  }

  ByteView bytes_;
};

// Hands out at most `budget` bytes of another source in all, which bounds the work that a hostile
// file can cause.
class BudgetedSource final : public ByteSource {
 public:
  BudgetedSource(ByteSource& source, std::uint64_t budget) : source_(source), budget_(budget) {}

  std::uint64_t size() const override { return source_.size(); }

 private:
  std::optional<Bytes> fetch(Span span) override {
    if (span.len > budget_) return std::nullopt;
    budget_ -= span.len;
    return source_.read(span);
  }

  ByteSource& source_;
  std::uint64_t budget_;
};

}  // namespace vorlen::preview
