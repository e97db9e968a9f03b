#pragma once

#include <optional>
#include <string>
#include <variant>

#include "base/exported_enum.h"
#include "catalog/edits/transaction.h"
#include "catalog/store/logical_photo.h"

// Creating shoots and changing what they say about themselves. Names and descriptions are stored
// trimmed, and an edit to what is already stored writes nothing.
namespace vorlen::catalog {

EXPORTED_ENUM(ShootColor, "ShootColorDto", gray, red, orange, yellow, green, blue, purple, pink);

inline constexpr std::string_view untitled_shoot = "Untitled shoot";

struct ShootDetails {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> genre;
  std::optional<ShootColor> color;  // Gray when there is none.
};

Edited<void> validate_shoot_details(const ShootDetails& details);

// These answer the new shoot's uid.
Edited<std::string> create_shoot(sqlite::Connection& db, const ShootDetails& details);
Edited<std::string> create_shoot_in(sqlite::Connection& db, LibraryMode mode,
                                    const ShootDetails& details);

// The rest answer whether anything changed.
Edited<bool> rename_shoot(sqlite::Connection& db, const std::string& uid, std::string_view name);
Edited<bool> rename_shoot_in(sqlite::Connection& db, LibraryMode mode, const std::string& uid,
                             std::string_view name);

// A scene without a name has the empty one.
Edited<bool> rename_scene(sqlite::Connection& db, const std::string& uid,
                          const std::optional<std::string>& name);

// The cover must be in the shoot.
Edited<bool> set_shoot_cover(sqlite::Connection& db, const std::string& uid, ImageId cover);
// Leaves the shoot without a cover if the photo that is about to leave it is its cover.
Edited<bool> clear_departing_cover_in(sqlite::Connection& db, LibraryMode mode,
                                      const std::string& uid, ImageId departing);

struct KeepText {};
struct ClearText {};
struct SetText {
  std::string value;
};
using TextEdit = std::variant<KeepText, ClearText, SetText>;

struct SetShootDetailsRequest {
  std::string shoot_uid;
  TextEdit description;
  std::optional<ShootColor> color;  // Kept when there is none.
  TextEdit genre;
};

Edited<bool> set_shoot_details(sqlite::Connection& db, const SetShootDetailsRequest& request);

Edited<bool> set_shoot_skipped(sqlite::Connection& db, std::string_view uid, bool skipped);

// Whether a pass went through all of a shoot's photos, which the shoot counts, or through those
// that were its picks and maybes, which it does not.
enum class PassReach { whole_shoot, keepers };

// Records a finished cull pass and the shoot's culling activity, once however often it is
// recorded, and counts it on the shoot if it went through the whole shoot.
Edited<bool> record_cull_pass_in(sqlite::Connection& db, std::string_view uid,
                                 std::string_view pass_uid,
                                 PassReach reach = PassReach::whole_shoot);

}  // namespace vorlen::catalog
