#include <simdjson.h>

#include "base/json/value.h"

namespace vorlen::json {
namespace {

constexpr std::size_t max_depth = 128;

Value convert(simdjson::dom::element element) {
  using Type = simdjson::dom::element_type;
  switch (element.type()) {
    case Type::BOOL: return element.get_bool().value();
    case Type::INT64: return element.get_int64().value();
    case Type::UINT64: return element.get_uint64().value();
    case Type::DOUBLE: return element.get_double().value();
    case Type::STRING: return element.get_string().value();
    case Type::ARRAY: {
      Array elements;
      for (const auto child : element.get_array()) elements.push_back(convert(child));
      return elements;
    }
    case Type::OBJECT: {
      Object members;
      for (const auto [key, child] : element.get_object()) {
        members.push_back({std::string(key), convert(child)});
      }
      return members;
    }
    default: return nullptr;
  }
}

}  // namespace

Result<Value, Error> parse(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  const simdjson::padded_string padded(text);
  simdjson::error_code error = parser.allocate(text.size(), max_depth);
  if (error == simdjson::SUCCESS) error = parser.parse(padded).get(root);
  if (error != simdjson::SUCCESS) return fail(Error{simdjson::error_message(error)});
  return convert(root);
}

}  // namespace vorlen::json
