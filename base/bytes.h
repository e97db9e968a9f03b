/*
 * Holds the byte buffer, a view that borrows bytes, and functions that append to a buffer. Readers
 * narrow a view with `slice`, `after` or `first`, which copy nothing, and take integers out with
 * `number`. A view does not keep its bytes alive, so it must not be used once their owner is gone
 * or has moved its storage.
 */
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorlen {

using Bytes = std::vector<std::uint8_t>;

enum class Endian { little, big };

// Borrowed bytes whose every access is checked, so a parser can follow offsets and lengths from an
// untrusted file without arithmetic of its own.
class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}
  constexpr ByteView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  constexpr ByteView(std::span<std::uint8_t> bytes) : bytes_(bytes) {}
  template <std::size_t N>
  constexpr ByteView(const std::array<std::uint8_t, N>& bytes) : bytes_(bytes) {}
  ByteView(const Bytes& bytes) : bytes_(bytes) {}
  ByteView(std::string_view text)
      : bytes_(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) {}
  ByteView(const std::string& text) : ByteView(std::string_view(text)) {}
  // Ends at the first NUL, so data that may hold zero bytes must come in with its size.
  ByteView(const char* text) : ByteView(std::string_view(text)) {}

  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  auto begin() const { return bytes_.begin(); }
  auto end() const { return bytes_.end(); }

  std::string_view text() const { return {reinterpret_cast<const char*>(data()), size()}; }
  Bytes to_bytes() const { return {begin(), end()}; }
  bool starts_with(ByteView prefix) const { return text().starts_with(prefix.text()); }
  // Compares the contents, so equal bytes in two different buffers are equal views.
  bool operator==(const ByteView& other) const { return text() == other.text(); }

  // Exactly `length` bytes from `offset`, if they are all there.
  std::optional<ByteView> slice(std::uint64_t offset, std::uint64_t length) const {
    // The offset is tested first so that the subtraction cannot wrap, while `offset + length`
    // could overflow. With 10 bytes, offset 8 and length 3 fail because 3 > 2; offset 10 and
    // length 0 give an empty view.
    if (offset > size() || length > size() - offset) return std::nullopt;
    return ByteView(bytes_.subspan(offset, length));
  }
  // What is left after `count` bytes; empty when there are fewer.
  ByteView after(std::uint64_t count) const {
    return count < size() ? ByteView(bytes_.subspan(count)) : ByteView();
  }
  // The first `count` bytes, or all when there are fewer.
  ByteView first(std::uint64_t count) const {
    return count < size() ? ByteView(bytes_.first(count)) : *this;
  }

  template <std::unsigned_integral T>
  std::optional<T> number(std::uint64_t offset, Endian endian) const {
    // A field that is cut off by the end gives nothing, not a number from the bytes that are
    // there.
    const std::optional<ByteView> field = slice(offset, sizeof(T));
    if (!field) return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      // Takes the most significant byte first. For the bytes 12 34, big endian reads index 0 then
      // 1 and gives 0x1234; little endian reads 1 then 0 and gives 0x3412.
      value = value << 8 | field->bytes_[endian == Endian::big ? i : sizeof(T) - 1 - i];
    }
    return static_cast<T>(value);
  }
  // A single byte has no order, so either `Endian` would do.
  auto u8(std::uint64_t offset) const { return number<std::uint8_t>(offset, Endian::big); }
  auto u16(std::uint64_t offset, Endian endian) const {
    return number<std::uint16_t>(offset, endian);
  }
  auto u32(std::uint64_t offset, Endian endian) const {
    return number<std::uint32_t>(offset, endian);
  }
  auto u64(std::uint64_t offset, Endian endian) const {
    return number<std::uint64_t>(offset, endian);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

inline void append(Bytes& out, ByteView bytes) {
  // `bytes` must not be a view of `out` itself, since growing may move the storage it points to.
  out.insert(out.end(), bytes.begin(), bytes.end());
}

template <std::unsigned_integral T>
void append_number(Bytes& out, T value, Endian endian) {
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // The inverse of `number`: for a 16-bit 0x1234, big endian shifts by 8 and then 0, writing 12
    // 34.
    const std::size_t byte = endian == Endian::big ? sizeof(T) - 1 - i : i;
    out.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
  }
}

}  // namespace vorlen
