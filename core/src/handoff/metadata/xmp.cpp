/*
 * Builds an XMP packet by joining fixed pieces of XML with properties made from a photo's fields.
 * The opening leaves the rdf:Description tag unfinished, so that namespace declarations can follow
 * before the Lightroom piece closes it; the pieces must keep that order. Keywords are cleaned,
 * then escaped as they are written. The orientation to be written can be worked out beforehand
 * with the quarter-turn table at the end.
 */
#include "handoff/metadata/xmp.h"

#include <fmt/core.h>

#include <set>

#include "base/text.h"
#include "base/unicode.h"

namespace vorlen::handoff {
namespace {

constexpr std::string_view opening = R"(<?xml version="1.0" encoding="UTF-8"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Vorlen">
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about=""
xmlns:xmp="http://ns.adobe.com/xap/1.0/"
xmlns:dc="http://purl.org/dc/elements/1.1/"
)";
constexpr std::string_view tiff_namespace =
    "            xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n";
constexpr std::string_view lightroom_namespace =
    "xmlns:lr=\"http://ns.adobe.com/lightroom/1.0/\">\n";
constexpr std::string_view pick_remark =
    "         <!-- lr:picked mirrors Vorlen 1.3 and is unverified: gated on a Lightroom import "
    "fixture -->\n";
constexpr std::string_view closing = "      </rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";

// XML 1.0 has no way to write these characters, not even as a numeric reference, so they are
// removed and not escaped.
bool is_forbidden_in_xml(char32_t point) {
  if (point < 0x20) return point != '\t' && point != '\n' && point != '\r';
  return point == 0xFFFE || point == 0xFFFF;
}

std::string sanitize_xml_text(std::string_view text) {
  std::u32string points = unicode::code_points(text);
  std::erase_if(points, is_forbidden_in_xml);
  return unicode::from_code_points(points);
}

std::string escape_xml_text(std::string text) {
  // The ampersand comes first, or it would escape the others' results again: `<` would end as
  // `&amp;lt;`. A carriage return is written as a reference because a parser turns a bare one into
  // a line feed.
  constexpr std::pair<std::string_view, std::string_view> escapes[] = {
      {"&", "&amp;"},   {"<", "&lt;"},   {">", "&gt;"},
      {"\"", "&quot;"}, {"'", "&apos;"}, {"\r", "&#13;"}};
  for (const auto& [plain, escaped] : escapes) text = text::replace_all(text, plain, escaped);
  return text;
}

// Inserts the value as it is; text that may hold markup must be escaped by the caller.
template <class Value>
std::string property(std::string_view name, const Value& value) {
  return fmt::format("         <{0}>{1}</{0}>\n", name, value);
}

int stars_of(Verdict verdict, RatingMapping mapping) {
  if (verdict == Verdict::pick) return mapping == RatingMapping::one_star ? 1 : 5;
  return verdict == Verdict::maybe ? 3 : 0;
}

std::string_view label_of(Verdict verdict) {
  if (verdict == Verdict::pick) return "Green";
  return verdict == Verdict::maybe ? "Yellow" : "Red";
}

// With five_stars, a pick gives rating 5, Green and a true lr:picked, while a maybe gives 3,
// Yellow and no lr:picked, which has just two states. With flag_only, a maybe therefore writes
// nothing. An unflagged photo gets no property under any mapping.
std::string verdict_properties(Verdict verdict, RatingMapping mapping) {
  std::string lines;
  if (verdict == Verdict::unflagged) return lines;
  if (mapping == RatingMapping::one_star || mapping == RatingMapping::five_stars) {
    lines += property("xmp:Rating", stars_of(verdict, mapping));
  }
  if (mapping != RatingMapping::flag_only) lines += property("xmp:Label", label_of(verdict));
  if (mapping != RatingMapping::label_only && verdict != Verdict::maybe) {
    lines += pick_remark;
    lines += property("lr:picked", verdict == Verdict::pick);
  }
  return lines;
}

std::string subject_of(const std::vector<std::string>& keywords) {
  // Without keywords the property is left out, not written as an empty bag.
  if (keywords.empty()) return {};
  std::string lines = "         <dc:subject>\n            <rdf:Bag>\n";
  for (const std::string& keyword : keywords) {
    lines += "      " + property("rdf:li", escape_xml_text(keyword));
  }
  return lines + "            </rdf:Bag>\n         </dc:subject>\n";
}

}  // namespace

std::string encode_xmp(const SidecarFields& fields, RatingMapping mapping) {
  // Decides both the tiff namespace and the property that uses it, so that the prefix is never
  // used undeclared.
  const bool is_turned = fields.orientation != preview::Orientation::unknown;
  std::string packet(opening);
  if (is_turned) packet += tiff_namespace;
  packet += lightroom_namespace;
  packet += property("xmp:CreatorTool", "Vorlen");
  if (is_turned) packet += property("tiff:Orientation", static_cast<int>(fields.orientation));
  packet += verdict_properties(fields.verdict.value_or(Verdict::unflagged), mapping);
  packet += subject_of(normalize_keywords(fields.keywords));
  return packet += closing;
}

std::vector<std::string> normalize_keywords(const std::vector<std::string>& keywords) {
  std::set<std::string> distinct;
  // Forbidden characters go before trimming, so that a space behind one is trimmed as well.
  // Comparison is by bytes: "Sea" and "sea" both stay.
  for (const std::string& keyword : keywords)
    distinct.emplace(unicode::trim(sanitize_xml_text(keyword)));
  // What is left of a keyword that was blank or held only forbidden characters.
  distinct.erase("");
  return {distinct.begin(), distinct.end()};
}

std::optional<preview::Orientation> turned(preview::Orientation orientation, int degrees) {
  if (degrees < 0 || degrees > 270 || degrees % 90 != 0) return std::nullopt;
  // By EXIF number; an unknown orientation counts as upright.
  constexpr std::array<std::uint8_t, 9> after_quarter_turn = {6, 6, 7, 8, 5, 2, 3, 4, 1};
  std::uint32_t number = std::max(static_cast<std::uint32_t>(orientation), 1U);
  // One step for each 90 degrees: orientation 8 turned by 180 goes 8, 1, 6. Mirrored orientations
  // stay among themselves, as 2, 7, 4, 5. Zero degrees takes no step, so an unknown orientation
  // comes back as 1.
  for (; degrees > 0; degrees -= 90) number = after_quarter_turn.at(number);
  return preview::orientation_from(number);
}

}  // namespace vorlen::handoff
