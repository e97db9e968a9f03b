/*
 * Edits an XMP packet by replacing ranges of its text, leaving the rest byte for byte as it was.
 * The outline lists elements in document order, and for each the filter drops it, or edits its
 * attributes and then its content. That order matters, since the Splicer only moves forward
 * through the source. Sizes and orientation are set to those of the rendition, and location
 * properties go when asked.
 */
#include "handoff/metadata/xmp_filter.h"

#include <algorithm>

#include "base/text.h"
#include "handoff/metadata/xml_outline.h"

namespace vorlen::handoff {
namespace {

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::ranges::count(names, name) > 0;
}

bool xmp_location(const xml::Name& name) {
  // These words count in any namespace and any case, so GPSLatitude and LocationCreated both
  // match. The place names below are too general for that and count only in their own namespaces.
  const std::string lower = text::ascii_lower(name.local);
  for (const char* word : {"gps", "latitude", "longitude", "altitude", "location"}) {
    if (lower.contains(word)) return true;
  }
  if (name.space == "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/")
    return name.local == "CountryCode";
  if (name.space == "http://iptc.org/std/Iptc4xmpExt/2008-02-29/") {
    return is_one_of(name.local,
                     {"City", "CountryName", "CountryCode", "WorldRegion", "ProvinceState"});
  }
  return name.space == "http://ns.adobe.com/photoshop/1.0/" &&
         is_one_of(name.local, {"City", "State", "Country"});
}

// Goes by the local name alone, whatever the namespace. None of these names is also a location
// name, so an attribute is never replaced twice.
std::optional<std::string> geometry_value(const xml::Name& name, preview::Size size) {
  if (is_one_of(name.local, {"ImageWidth", "PixelXDimension"})) return std::to_string(size.width);
  if (is_one_of(name.local, {"ImageLength", "PixelYDimension"})) return std::to_string(size.height);
  if (name.local == "Orientation") return "1";
  return std::nullopt;
}

// Copies a text while ranges of it, given in order, are replaced.
class Splicer {
 public:
  explicit Splicer(std::string_view source) : source_(source) {}

  bool has_passed(xml::Range range) const { return range.begin < copied_; }

  // The range must not begin before `copied_`, or the length would wrap around. In "abcdef",
  // replacing 1 to 3 by "X" gives "aXdef".
  void replace(xml::Range range, std::string_view text) {
    result_ += source_.substr(copied_, range.begin - copied_);
    result_ += text;
    copied_ = range.end;
  }

  std::string finish() && { return std::move(result_ += source_.substr(copied_)); }

 private:
  std::string_view source_;
  std::size_t copied_ = 0;
  std::string result_;
};

}  // namespace

MetadataResult<std::string> xmp_for_rendition(std::string_view packet, preview::Size size,
                                              Location location) {
  // The outline refuses any text with a NUL. A packet of nothing else becomes empty, which is not
  // well-formed and fails.
  packet = packet.substr(0, packet.find_last_not_of('\0') + 1);  // Some cameras pad it.
  const auto must_go = [&](const xml::Name& name) {
    return location == Location::remove && xmp_location(name);
  };
  Splicer splicer(packet);
  for (const xml::Element& element : TRY(or_malformed(xml::outline(packet)))) {
    // Descendants of a removed element are still in the list, but begin before the point copied up
    // to.
    if (splicer.has_passed(element.whole)) continue;
    if (must_go(element.name)) {
      splicer.replace(element.whole, "");
      continue;
    }
    for (const xml::Attribute& attribute : element.attributes) {
      if (must_go(attribute.name)) splicer.replace(attribute.whole, "");
      if (const auto value = geometry_value(attribute.name, size))
        splicer.replace(attribute.value, *value);
    }
    if (const auto value = geometry_value(element.name, size)) {
      // Replacing the content would delete the children, and for `<a/>` the new value would land
      // behind the tag.
      if (element.has_children || element.content.begin == element.content.end)
        return fail(Malformed{});
      splicer.replace(element.content, *value);
    }
  }
  return std::move(splicer).finish();
}

}  // namespace vorlen::handoff
