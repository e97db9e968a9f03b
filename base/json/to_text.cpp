/*
 * Turns a Value into JSON text by walking it recursively: write dispatches on the held kind to a
 * write_held overload, and the overloads for arrays and objects call write again for what they
 * contain. One Writer appends everything to a single string, which finish hands over at the end.
 * The depth it tracks matters only for the pretty layout. to_text lets the string grow as needed,
 * while to_text_at_once walks the value once beforehand to reserve an upper bound.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "base/json/value.h"
#include "base/unicode.h"

namespace vorlen::json {
namespace {

// At least as many bytes as the compact text of `value` takes.
std::size_t compact_bound(const Value& value) {
  constexpr std::size_t number_bytes = 32;
  constexpr std::size_t escape_bytes = 6;  // "\u001f", and U+FFFD for one bad byte.
  const auto of_text = [](const std::string& text) { return escape_bytes * text.size() + 2; };
  if (const std::string* text = value.as_string()) return of_text(*text);
  if (const Written* written = value.as_written()) return written->text().size();
  // Covers null, a flag or a number, and for a list its two brackets. {"a":1} gives 32 + (6 + 2) +
  // 32 + 2 = 74 for its 7 bytes, the last 2 being for the colon and a comma.
  std::size_t bound = number_bytes;
  if (const Array* elements = value.as_array()) {
    for (const Value& element : *elements) bound += compact_bound(element) + 1;
  }
  if (const Object* members = value.as_object()) {
    for (const Member& member : *members) {
      bound += of_text(member.key) + compact_bound(member.value) + 2;
    }
  }
  return bound;
}

class Writer {
 public:
  explicit Writer(Layout layout, std::size_t capacity = 0) : layout_(layout) {
    out_.reserve(capacity);
  }

  std::string finish() && { return std::move(out_); }

  void write(const Value& value) {
    std::visit([this](const auto& held) { write_held(held); }, value.data());
  }

 private:
  void write_held(std::nullptr_t) { out_ += "null"; }
  void write_held(bool flag) { out_ += flag ? "true" : "false"; }
  void write_held(std::uint64_t number) { out_ += fmt::format_int(number).c_str(); }
  void write_held(std::int64_t number) { out_ += fmt::format_int(number).c_str(); }

  void write_held(double number) {
    if (!std::isfinite(number)) return write_held(nullptr);
    // 3.0 formats as "3" and goes out as 3.0, while 1e+20 already has its "e" and stays.
    const std::string digits = fmt::to_string(number);
    out_ += digits;
    // A whole number must not read back as an integer.
    if (digits.find_first_of(".e") == std::string::npos) out_ += ".0";
  }

  void write_held(const std::string& text) {
    out_ += '"';
    // Most texts are plain ASCII, which is valid and needs no escape, so they go in whole.
    if (std::ranges::all_of(text, is_plain)) {
      out_ += text;
    } else if (unicode::is_valid(text)) {
      for (const char c : text) write_character(c);
    } else {
      for (const char c : unicode::repaired(text)) write_character(c);
    }
    out_ += '"';
  }

  static bool is_plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\';
  }

  // Compact even in a pretty layout: it was written so once.
  void write_held(const Written& written) { out_ += written.text(); }

  void write_held(const Array& elements) {
    write_list('[', elements, ']', [this](const Value& element) { write(element); });
  }

  void write_held(const Object& members) {
    write_list('{', members, '}', [this](const Member& member) {
      write_held(member.key);
      out_ += layout_ == Layout::pretty ? ": " : ":";
      write(member.value);
    });
  }

  void write_character(char c) {
    switch (c) {
      case '"': out_ += "\\\""; break;
      case '\\': out_ += "\\\\"; break;
      case '\b': out_ += "\\b"; break;
      case '\f': out_ += "\\f"; break;
      case '\n': out_ += "\\n"; break;
      case '\r': out_ += "\\r"; break;
      case '\t': out_ += "\\t"; break;
      default:
        // Without the cast, a byte of a multi-byte character would be negative where char is
        // signed, and would be escaped as a control character.
        if (static_cast<unsigned char>(c) < 0x20) {
          out_ += fmt::format("\\u{:04x}", static_cast<int>(c));
        } else {
          out_ += c;
        }
    }
  }

  template <class Items, class WriteItem>
  void write_list(char open, const Items& items, char close, WriteItem write_item) {
    out_ += open;
    ++depth_;
    for (const auto& item : items) {
      // Comparing addresses finds the first item without a counter.
      if (&item != &items.front()) out_ += ',';
      break_line();
      write_item(item);
    }
    --depth_;
    // An empty list stays [] or {} even when pretty. Otherwise the closing bracket lines up with
    // the line that opened the list, so the depth has to drop first.
    if (!items.empty()) break_line();
    out_ += close;
  }

  void break_line() {
    if (layout_ == Layout::pretty) out_.append("\n").append(2 * depth_, ' ');
  }

  Layout layout_;
  std::size_t depth_ = 0;
  std::string out_;
};

}  // namespace

std::string to_text(const Value& value, Layout layout) {
  Writer writer(layout);
  writer.write(value);
  return std::move(writer).finish();
}

std::string to_text_at_once(const Value& value) {
  // The bound must never be too low: if the string had to reallocate, it would free a buffer that
  // still holds the text written so far.
  Writer writer(Layout::compact, compact_bound(value));
  writer.write(value);
  return std::move(writer).finish();
}

}  // namespace vorlen::json
