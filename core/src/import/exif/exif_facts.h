#pragma once

#include "import/exif/metadata.h"
#include "import/exif/tags.h"

// Facts come from several places in a file, the most trusted first, so each step fills only what is
// still missing.
namespace vorlen::import {

// The standard tags of a file's first directory and of its EXIF directory, but not the size.
void fill_from_exif(FileMeta& meta, const Tags& main, const Tags& exif);
// Describes a lens that nothing has named by its focal lengths and apertures.
void fill_lens_from_range(FileMeta& meta, const Tags& main, const Tags& exif);

template <class T>
void fill(std::optional<T>& fact, std::optional<T> value) {
  if (!fact) fact = std::move(value);
}
// These two take only what a camera could have made.
void fill_iso(FileMeta& meta, std::optional<double> iso);
void fill_size(FileMeta& meta, std::optional<double> width, std::optional<double> height);

// "18-70mm f/3.5-4.5", from the shortest and longest focal length and the apertures there.
std::optional<std::string> describe_lens(std::optional<double> shortest,
                                         std::optional<double> longest,
                                         std::optional<double> aperture_at_shortest = {},
                                         std::optional<double> aperture_at_longest = {});
// The same from an entry that holds these four.
std::optional<std::string> describe_lens(const Tags& tags, std::uint16_t tag);

}  // namespace vorlen::import
