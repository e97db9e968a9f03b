#pragma once

#include <optional>
#include <string>

#include "base/cancellation.h"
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

// The capture day of a card's first photos, such as "2026-03-12".
std::optional<std::string> proposed_day(const files::Dir& card, std::uint8_t boundary_hour,
                                        const CancellationToken& cancel);

}  // namespace vorlen::import
