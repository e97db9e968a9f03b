#pragma once

#include <optional>
#include <string>
#include <vector>

#include "catalog/store/cull_state.h"
#include "catalog/store/logical_photo.h"

// What the details panel says about one photo or about a selection.
namespace vorlen::catalog {

// "Acme Q2", without repeating a make that the model begins with.
std::optional<std::string> device_name(std::string_view make, std::string_view model);

struct PairedFile {
  std::string filename;
  std::string file_type;
  bool missing = false;
};

struct ImageDetails {
  std::string filename;
  std::string file_type;
  bool missing = false;
  bool replaced_by_link = false;  // It is missing because a link took the place of its folder.
  std::optional<std::int64_t> capture_ts;       // Its file's time where the photo does not say.
  std::optional<std::int64_t> exif_capture_ts;  // What the photo says, once it has been read.
  bool exif_probed = false;
  CullState cull = CullState::unflagged;
  std::optional<std::string> shutter;
  std::optional<double> aperture;
  std::optional<std::int64_t> iso;
  std::optional<double> focal_length;
  std::optional<std::int64_t> width;
  std::optional<std::int64_t> height;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> camera;
  std::optional<std::string> lens;
  std::optional<PairedFile> pair;
};

// The id of a logical photo gives the file that the grid shows; that of a partner gives that file.
SqlResult<std::optional<ImageDetails>> image_details(sqlite::Connection& db, ImageId id);

struct DeviceSet {
  std::vector<std::string> names;  // Three at most, sorted.
  bool some_missing = false;
};

struct SelectionDetails {
  CullCounts counts;
  std::int64_t bytes = 0;
  std::optional<std::int64_t> captured_from;
  std::optional<std::int64_t> captured_to;
  DeviceSet cameras;
  DeviceSet lenses;
};

// Each file counts once and by itself; ids that no file has count nowhere.
SqlResult<SelectionDetails> selection_details(sqlite::Connection& db, std::vector<ImageId> ids);

}  // namespace vorlen::catalog
