#pragma once

#include <optional>
#include <string>
#include <vector>

// Where things are in an XML text, so that it can be edited without being written anew.
namespace vorlen::handoff::xml {

struct Range {
  std::size_t begin = 0;
  std::size_t end = 0;
};

struct Name {
  std::string space;  // The namespace's URI, if there is one.
  std::string local;
};

struct Attribute {
  Name name;
  Range whole;
  Range value;  // Between the quotes.
};

struct Element {
  Name name;
  Range whole;
  Range content;  // Between the tags.
  bool has_children = false;
  std::vector<Attribute> attributes;  // Without the namespace declarations.
};

// The elements in document order. Nothing for a text that is not well-formed UTF-8 XML, or that
// declares a document type or an entity.
std::optional<std::vector<Element>> outline(std::string_view text);

}  // namespace vorlen::handoff::xml
