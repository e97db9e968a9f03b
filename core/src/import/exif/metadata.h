#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "files/file.h"

namespace vorlen::import {

// What a photo says about itself. Texts are valid UTF-8, trimmed and never empty.
struct FileMeta {
  std::optional<std::int64_t> capture_time;  // The camera's wall clock, with no zone applied.
  std::optional<std::string> make;
  std::optional<std::string> model;
  std::optional<std::string> lens_make;
  std::optional<std::string> lens_model;
  std::uint32_t width = 0;  // Of the full picture as it is stored; 0 when unknown.
  std::uint32_t height = 0;
  std::optional<std::uint32_t> iso;
  std::optional<double> focal_length;
  std::optional<double> aperture;
  std::optional<double> exposure_seconds;

  bool has_size() const { return width > 0 && height > 0; }
  // "1/250", "0.4" or "30".
  std::optional<std::string> shutter_text() const;
};

// Reads a JPEG or a RAW file, whatever its name, and only the few parts of it that hold facts. A
// file that cannot be understood has none; only the disk can fail.
IoResult<FileMeta> read_metadata(const files::File& file);
FileMeta read_metadata(ByteView contents);

}  // namespace vorlen::import
