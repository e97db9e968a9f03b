#pragma once

#include <optional>
#include <string>

#include "files/dir.h"

namespace vorlen::import {

// A mounted volume that was recognised as a camera's.
struct Card {
  Path root;
  std::string volume_uuid;
  std::optional<std::string> volume_name;
  std::optional<std::uint64_t> size_bytes;
  bool has_dcim = false;
};

enum class Bus { usb, secure_digital, other };

// What the system reports of a mounted volume.
struct VolumeFacts {
  Path root;
  std::string device;
  std::string drive;  // The same for all volumes of one disk.
  std::optional<std::string> volume_uuid = {};
  std::optional<std::string> volume_name = {};
  std::optional<std::uint64_t> size_bytes = {};
  bool removable = false;
  Bus bus = Bus::other;

  bool operator==(const VolumeFacts&) const = default;
};

// A card is removable media on USB or SD, with a UUID and the folders that a camera makes.
std::optional<Card> classify(const VolumeFacts& facts);

}  // namespace vorlen::import
