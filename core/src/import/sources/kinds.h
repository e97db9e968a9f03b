#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include "files/dir.h"

// What a file or a folder is, judged by its name. Case never counts.
namespace vorlen::import {

enum class ImageFormat { raf, arw, nef, dng, cr2, cr3, pef, orf, rw2, jpeg };

enum class FileClass { photo, sidecar, video, unsupported_still, other };

// The file that marks a folder as one that a hand-off writes into.
constexpr std::string_view selects_marker = ".vorlen-handoff-selects";

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names);

std::optional<ImageFormat> photo_format_of(std::string_view file_name);
FileClass classify_file(std::string_view file_name);

// A hidden folder, or one that a system or a NAS keeps for itself.
bool is_skipped_directory(std::string_view name);
bool is_marked_selects_directory(const files::Dir& parent, std::string_view name);
// What systems and cameras leave on a card for their own use. The list is closed: anything else may
// be the user's, and leaving it behind means that the card is not safe to format.
bool is_card_housekeeping(std::string_view name);

}  // namespace vorlen::import
