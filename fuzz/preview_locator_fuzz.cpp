#include <cstdlib>

#include "preview/containers/embedded_jpeg.h"
#include "preview/containers/orientation.h"

// Any bytes give previews that lie within them, and an orientation.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlen;
  const ByteView bytes(data, size);
  preview::MemorySource file(bytes);
  for (const preview::Span span : preview::locate(file)) {
    if (!file.holds(span)) std::abort();
    if (const auto jpeg = preview::read_candidate(file, span)) preview::jpeg_orientation(*jpeg);
  }
  preview::raw_container_orientation(bytes);
  return 0;
}
