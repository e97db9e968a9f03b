#pragma once

#include <array>
#include <memory>
#include <string>

#include "base/bytes.h"

namespace vorlen {

using Hash256 = std::array<std::uint8_t, 32>;

// BLAKE3 over data that arrives in pieces.
class Blake3 {
 public:
  Blake3();
  Blake3(Blake3&&) noexcept;
  Blake3& operator=(Blake3&&) noexcept;
  ~Blake3();

  void update(ByteView bytes);
  // The hash of everything so far; more may follow.
  Hash256 finish() const;
  std::string hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// SHA-256 over data that arrives in pieces.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(ByteView bytes);
  // The hash of everything so far, as 64 lower-case hex digits; more may follow.
  std::string hex() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Hashes as 64 lower-case hex digits.
std::string blake3_hex(ByteView bytes);
std::string sha256_hex(ByteView bytes);

Hash256 sha256(ByteView bytes);

}  // namespace vorlen
