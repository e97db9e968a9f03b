/*
 * Feeds the same bytes to the JPEG, raw, DNG, IPTC and XMP paths of the metadata handoff. Calls
 * whose result is discarded need just to return; the others must keep a property, and `std::abort`
 * reports a breach to the fuzzer.
 */
#include <cstdlib>

#include "handoff/metadata/carry_over.h"
#include "handoff/metadata/embed.h"
#include "handoff/metadata/iptc_filter.h"
#include "handoff/metadata/xmp_filter.h"

// Any bytes are refused or filtered, and what has been filtered once passes unchanged.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlen;
  using namespace vorlen::handoff;
  const ByteView input(data, size);
  const preview::Size rendition{2048, 1365};

  if (const auto jpeg = split_jpeg(input)) {
    (void)icc_profile(*jpeg);
    (void)carried_from_jpeg(*jpeg, MetadataPolicy::keep_all, rendition);
    (void)carried_from_jpeg(*jpeg, MetadataPolicy::remove_location, rendition);
  }
  (void)raw_filtered_segments(input, rendition);
  const auto turned = preview::Orientation::turn_right;
  (void)embed_xmp(FileKind::dng, input, "<x:xmpmeta/>", turned);
  if (const auto copy = embed_xmp(FileKind::jpeg, input, "<x:xmpmeta/>", turned)) {
    // A copy that was made must still be a JPEG that can be split.
    if (!split_jpeg(*copy)) std::abort();
  }
  if (const auto blocks = filter_iptc_location(input)) {
    // An empty `ok()` differs from the blocks, so refusing its own output counts as a breach too.
    if (filter_iptc_location(*blocks).ok() != *blocks) std::abort();
  }
  if (const auto packet = xmp_for_rendition(input.text(), rendition, Location::remove)) {
    // Here `value_or` lets a second run that gives nothing count as unchanged.
    if (xmp_for_rendition(*packet, rendition, Location::remove).value_or(*packet) != *packet)
      std::abort();
  }
  return 0;
}
