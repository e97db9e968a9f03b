#pragma once

#include "import/exif/metadata.h"
#include "import/exif/tags.h"

// The makers' own tags, which fill in a lens, an ISO or a size that the standard ones lack.
namespace vorlen::import {

// Knows the notes of Canon, Nikon, Olympus and Panasonic.
void fill_from_maker_note(FileMeta& meta, const Tags& exif);
// A CR3 keeps Canon's note apart from the EXIF directory.
void fill_from_canon(FileMeta& meta, const Tags& note);

}  // namespace vorlen::import
