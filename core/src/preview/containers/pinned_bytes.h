#pragma once

#include "files/pinned_source.h"
#include "preview/containers/byte_source.h"

namespace vorlen::preview {

// An open original as a source of bytes, at the length that it has now. It must outlive this.
class PinnedBytes final : public ByteSource {
 public:
  explicit PinnedBytes(const files::PinnedSource& file)
      : file_(file), size_(file.len().value_or(0)) {}

  std::uint64_t size() const override { return size_; }

 private:
  std::optional<Bytes> fetch(Span span) override {
    return file_.read_range(span.offset, span.len).ok();
  }

  const files::PinnedSource& file_;
  std::uint64_t size_;
};

}  // namespace vorlen::preview
