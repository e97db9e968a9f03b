#pragma once

#include <optional>
#include <string>
#include <vector>

#include "preview/containers/tiff.h"

namespace vorlen::import {

// The values of one TIFF directory. Whatever is absent, damaged or of the wrong type reads as
// nothing, and a directory that is not there as an empty one. The file must outlive it.
class Tags {
 public:
  Tags() = default;
  // The first directory of the TIFF structure whose header is at `base`.
  static Tags first_of(preview::ByteSource& file, std::uint64_t base);

  bool empty() const { return directory_.entries.empty(); }

  std::optional<std::string> text(std::uint16_t tag) const;
  // One of an entry's integers or fractions.
  std::optional<double> number(std::uint16_t tag, std::uint32_t index = 0) const;
  // The same where zero is how a camera says that it does not know.
  std::optional<double> positive(std::uint16_t tag, std::uint32_t index = 0) const;
  // Where in the file an entry's value begins, if it is too long to stand in the entry.
  std::optional<std::uint64_t> position(std::uint16_t tag) const;
  // The first bytes of an entry's value.
  Bytes head(std::uint16_t tag, std::uint64_t limit) const;

  Tags child(std::uint16_t tag) const;
  std::vector<Tags> children(std::uint16_t tag) const;
  Tags next() const;
  // For maker notes: the directory at a position in the file, whose own offsets count from `base`,
  // or as ours do.
  Tags directory_at(std::uint64_t position, std::optional<std::uint64_t> base = {}) const;
  // The first directory of a TIFF structure that is embedded in this one.
  Tags structure_at(std::uint64_t position) const { return first_of(*file_, position); }

 private:
  Tags(preview::ByteSource& file, std::uint64_t base, Endian endian, std::uint64_t position);

  const preview::tiff::Entry* find(std::uint16_t tag) const;
  Bytes read(const preview::tiff::Entry& entry, preview::Span part) const;

  preview::ByteSource* file_ = nullptr;
  std::uint64_t base_ = 0;
  Endian endian_ = Endian::little;
  preview::tiff::Directory directory_;
};

}  // namespace vorlen::import
