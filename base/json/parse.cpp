#include <simdjson.h>

#include <optional>

#include "base/json/value.h"
#include "base/scope_exit.h"
#include "base/secret.h"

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
      elements.reserve(element.get_array().size());
      for (const auto child : element.get_array()) elements.push_back(convert(child));
      return elements;
    }
    case Type::OBJECT: {
      Object members;
      members.reserve(element.get_object().size());
      for (const auto [key, child] : element.get_object()) {
        members.push_back({std::string(key), convert(child)});
      }
      return members;
    }
    default: return nullptr;
  }
}

// The parser keeps the texts it has unescaped in a buffer of this size, as it reckons it.
std::size_t string_buffer_size(std::size_t capacity) {
  return SIMDJSON_ROUNDUP_N(5 * capacity / 3 + simdjson::SIMDJSON_PADDING, 64);
}

enum class Copies { kept, wiped };

// Texts up to this size reuse their thread's parser, which keeps what it allocated for the largest
// of them (about 14 bytes a byte of text) rather than allocating and faulting it in for each.
constexpr std::size_t reused_capacity = 256 << 10;

Result<Value, Error> parse_with(std::string_view text, Copies copies) {
  thread_local simdjson::dom::parser reused;
  std::optional<simdjson::dom::parser> own;
  // What held a secret is wiped, so it is never left in a parser that outlives the call.
  const bool reuse = copies == Copies::kept && text.size() <= reused_capacity;
  simdjson::dom::parser& parser = reuse ? reused : own.emplace();
  simdjson::dom::element root;
  simdjson::padded_string padded(text);
  const ScopeExit forget([&] {
    if (copies == Copies::kept) return;
    wipe(padded.data(), padded.size());
    wipe(parser.doc.string_buf.get(), string_buffer_size(parser.doc.capacity()));
  });
  simdjson::error_code error = simdjson::SUCCESS;
  if (!reuse || parser.capacity() < text.size() || parser.max_depth() != max_depth)
    error = parser.allocate(text.size(), max_depth);
  if (error == simdjson::SUCCESS) error = parser.parse(padded).get(root);
  if (error != simdjson::SUCCESS) return fail(Error{simdjson::error_message(error)});
  return convert(root);
}

}  // namespace

Result<Value, Error> parse(std::string_view text) {
  return parse_with(text, Copies::kept);
}

Result<Value, Error> parse_secret(std::string_view text) {
  return parse_with(text, Copies::wiped);
}

}  // namespace vorlen::json
