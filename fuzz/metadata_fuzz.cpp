#include <cstdlib>

#include "base/unicode.h"
#include "import/exif/metadata.h"
#include "import/exif/normalize.h"

// Any bytes give facts, and every text among them is fit to be stored.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlen;
  const import::FileMeta meta = import::read_metadata(ByteView(data, size));
  const import::GearName camera = import::normalize_camera({meta.make, meta.model});
  const import::GearName lens = import::normalize_lens({meta.lens_make, meta.lens_model});
  for (const auto& text : {camera.make, camera.model, lens.make, lens.model, meta.shutter_text()}) {
    if (text && (text->empty() || !unicode::is_valid(*text))) std::abort();
  }
  return 0;
}
