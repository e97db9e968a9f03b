/*
 * Makes, parses and prints UUIDs. A v7 id starts as a random v4, gets a time and a counter over
 * its first eight bytes and passes through marked last, since those bytes include the version. The
 * counter in next_tick is shared by all threads. The parsers strip any wrapping and hyphens and
 * leave the digits to text::from_hex.
 */
#include "base/uuid.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "base/clock.h"
#include "base/text.h"

namespace vorlen {
namespace {

// Positions in the finished 36-character form. They must ascend, because text() inserts the
// hyphens one by one and each shifts the rest.
constexpr std::array<std::size_t, 4> hyphens = {8, 13, 18, 23};
constexpr int counter_bits = 12;

Uuid marked(Uuid id, int version) {
  // Only the upper four bits change: 0xAB becomes 0x7B for version 7.
  id.bytes[6] = static_cast<std::uint8_t>(version << 4 | (id.bytes[6] & 0x0F));
  id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3F));
  return id;
}

// Milliseconds followed by a counter; a full counter borrows from the next millisecond.
std::uint64_t next_tick() {
  static std::atomic<std::uint64_t> last = 0;
  const auto now = static_cast<std::uint64_t>(system_clock().unix_millis()) << counter_bits;
  std::uint64_t previous = last.load();
  // A failed exchange reloads `previous`, so the maximum is worked out anew, and no two threads
  // get the same tick. If the clock steps back, previous + 1 wins and ids still grow.
  while (!last.compare_exchange_weak(previous, std::max(now, previous + 1))) {}
  return std::max(now, previous + 1);
}

}  // namespace

bool try_fill_random(std::span<std::uint8_t> bytes) {
  return RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

void fill_random(std::span<std::uint8_t> bytes) {
  if (!try_fill_random(bytes)) throw std::runtime_error("the random generator failed");
}

Uuid Uuid::v4() {
  Uuid id;
  fill_random(id.bytes);
  return marked(id, 4);
}

Uuid Uuid::v4_of(const std::array<std::uint8_t, 16>& random) {
  return marked(Uuid{random}, 4);
}

Uuid Uuid::v7() {
  Uuid id = v4();
  const std::uint64_t tick = next_tick();
  // Leaves four bits free for the version: tick 0x5003, millisecond 5 and counter 3, gives
  // 0x50003.
  const std::uint64_t head = (tick >> counter_bits) << 16 | (tick & 0xFFF);
  for (std::size_t i = 0; i < 8; ++i) id.bytes[i] = static_cast<std::uint8_t>(head >> (56 - 8 * i));
  return marked(id, 7);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  std::string digits(text);
  // The size test keeps text[at] in range. A stray extra hyphen is erased too, but then digits are
  // missing and the text is refused below.
  if (text.size() == 36 && std::ranges::all_of(hyphens, [&](auto at) { return text[at] == '-'; })) {
    std::erase(digits, '-');
  }
  const std::optional<Bytes> parsed = text::from_hex(digits);
  Uuid id;
  if (!parsed || parsed->size() != id.bytes.size()) return std::nullopt;
  std::ranges::copy(*parsed, id.bytes.begin());
  return id;
}

std::optional<Uuid> Uuid::parse_any_form(std::string_view text) {
  constexpr std::string_view urn = "urn:uuid:";
  if (text.size() > urn.size() && text::ascii_lower(text.substr(0, urn.size())) == urn)
    return parse(text.substr(urn.size()));
  if (text.size() > 2 && text.front() == '{' && text.back() == '}')
    return parse(text.substr(1, text.size() - 2));
  return parse(text);
}

std::string Uuid::text() const {
  std::string result = simple();
  for (const std::size_t at : hyphens) result.insert(at, 1, '-');
  return result;
}

std::string Uuid::simple() const {
  return text::to_hex(bytes);
}

}  // namespace vorlen
