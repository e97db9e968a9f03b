/*
 * Runs Expat once over a whole XML text and records the byte ranges of its elements and
 * attributes. The parser's start and end callbacks fill a Reader, whose stack of open elements
 * ties each end tag to its start. Expat gives the names with their namespaces resolved, while the
 * attribute positions come from scanning the tag's own text beside it. The ranges are offsets into
 * the text passed in, and hold only while that text is unchanged.
 */
#include "handoff/metadata/xml_outline.h"

#include <expat.h>

#include <climits>
#include <memory>

#include "base/text.h"
#include "base/unicode.h"

namespace vorlen::handoff::xml {
namespace {

constexpr char separator = '\1';  // Between namespace and name; XML cannot hold it.
constexpr std::string_view white_space = " \t\r\n";

Name split_name(std::string_view expanded) {
  const std::size_t at = expanded.rfind(separator);
  if (at == std::string_view::npos) return {"", std::string(expanded)};
  return {std::string(expanded.substr(0, at)), std::string(expanded.substr(at + 1))};
}

// The parser names the attributes, in order, but does not say where they are. `tag` is well-formed.
std::vector<Attribute> locate_attributes(std::string_view tag, std::size_t offset,
                                         const XML_Char** names_and_values) {
  std::vector<Attribute> attributes;
  std::size_t at = tag.find_first_of(white_space);
  while (*names_and_values != nullptr) {
    // For `<a b="c">` at offset 10, begin is 3, the quote 5 and the end 8, so the whole is 13 to
    // 18 and the value 16 to 17.
    const std::size_t begin = tag.find_first_not_of(white_space, at);
    const std::size_t quote = tag.find_first_of("\"'", begin);
    at = tag.find(tag.at(quote), quote + 1) + 1;
    const std::string_view name = text::trim(tag.substr(begin, tag.find('=', begin) - begin));
    // Expat leaves namespace declarations out of its list, so the scan passes them without
    // advancing the list; otherwise later names would get the wrong ranges.
    if (name == "xmlns" || name.starts_with("xmlns:")) continue;
    attributes.push_back({split_name(*names_and_values),
                          {offset + begin, offset + at},
                          {offset + quote + 1, offset + at - 1}});
    names_and_values += 2;
  }
  return attributes;
}

struct Reader {
  std::string_view text;
  XML_Parser parser;
  std::vector<Element> elements = {};
  // Indices into `elements`, innermost last. Pointers would dangle when the vector grows.
  std::vector<std::size_t> open = {};

  Range current_tag() const {
    const auto begin = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
    return {begin, begin + static_cast<std::size_t>(XML_GetCurrentByteCount(parser))};
  }

  void start(const XML_Char* name, const XML_Char** attributes) {
    const Range tag = current_tag();
    if (!open.empty()) elements[open.back()].has_children = true;
    open.push_back(elements.size());
    elements.push_back({.name = split_name(name),
                        .whole = tag,
                        .content = {tag.end, tag.end},
                        .attributes = locate_attributes(text.substr(tag.begin, tag.end - tag.begin),
                                                        tag.begin, attributes)});
  }

  void end() {
    Element& element = elements[open.back()];
    open.pop_back();
    // Expat reports an end for `<a/>` too. `whole` still covers just the start tag here, so its
    // last two characters tell; such an element keeps its empty content range, which lies behind
    // the tag.
    if (text.substr(0, element.whole.end).ends_with("/>")) return;
    const Range tag = current_tag();
    element.content.end = tag.begin;
    element.whole.end = tag.end;
  }
};

// Text with a NUL would be taken for UTF-16, whatever the parser is told.
bool is_plain_utf8(std::string_view source) {
  const std::string upper = text::ascii_upper(source);
  // A plain search, so these words are refused even inside a comment or CDATA section. Without
  // entity declarations, no element can come out of an expansion that has no place of its own in
  // the text.
  return unicode::is_valid(source) && !source.contains('\0') && !upper.contains("<!DOCTYPE") &&
         !upper.contains("<!ENTITY");
}

}  // namespace

std::optional<std::vector<Element>> outline(std::string_view text) {
  // XML_Parse takes its length as an int.
  if (text.size() > INT_MAX || !is_plain_utf8(text)) return std::nullopt;
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS("UTF-8", separator), XML_ParserFree);
  if (!parser) return std::nullopt;

  Reader reader{text, parser.get()};
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(
      parser.get(),
      [](void* self, const XML_Char* name, const XML_Char** attributes) {
        static_cast<Reader*>(self)->start(name, attributes);
      },
      [](void* self, const XML_Char*) { static_cast<Reader*>(self)->end(); });
  // The text is passed as the final piece, so an element left open is an error and no partial
  // outline gets out.
  if (XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) !=
      XML_STATUS_OK) {
    return std::nullopt;
  }
  return std::move(reader.elements);
}

}  // namespace vorlen::handoff::xml
