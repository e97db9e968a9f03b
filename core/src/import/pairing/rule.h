#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Which RAW and which JPEG are one exposure.
namespace vorlen::import::pairing {

// What pairing needs to know of a photo.
struct Row {
  std::int64_t id = 0;
  std::int64_t root_id = 0;
  std::string folder;
  std::string stem;  // With its ASCII letters in lower case.
  std::optional<std::int64_t> exif_capture_ts;
  std::int64_t cull = 0;
  bool is_raw = false;
  bool is_developed = false;
  bool paired = false;
  // The card it was copied from, as the photo keeps it. None for a photo found in place.
  std::optional<std::string> card;
};

// The `stem` of a file that can pair: one with something on both sides of its last dot.
std::optional<std::string> pairing_stem(std::string_view filename);

// Whether a folder lies in one that editors export to. A JPEG there was not made by the camera.
bool in_export(std::string_view folder);

// The names, in lower case, that make a folder a format folder.
std::span<const std::string_view> format_folder_names();

// Whether a folder is named for a format, like "RAW" or "jpg". Only its files pair across folders.
bool is_format_folder(std::string_view folder);

// Whether the two are in one folder, or in sibling format folders and taken within a second.
bool related(const Row& a, const Row& b);

// Whether the two are a related RAW and JPEG of one stem, neither is an export, and they were not
// copied from two different cards.
bool may_pair(const Row& a, const Row& b);

}  // namespace vorlen::import::pairing
