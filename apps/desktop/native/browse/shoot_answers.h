#pragma once

#include <map>

#include "base/guarded.h"
#include "base/json/union.h"
#include "files/labels.h"
#include "native/browse/wire.h"

namespace vorlen::browse {

struct NotStarted {
  bool operator==(const NotStarted&) const = default;
};
struct Culling {
  json::Decimal times;  // Finished passes; 0 while there are only decisions.
  bool operator==(const Culling&) const = default;
};
JSON_RECORD(Culling, times);
struct Skipped {
  bool operator==(const Skipped&) const = default;
};
using ShootCullDto = std::variant<NotStarted, Culling, Skipped>;
JSON_UNION(ShootCullDto, tagged("kind"), not_started, culling, skipped);

// `offline` is a drive that is not connected, `not_answering` one that is there but has yet to
// answer, `missing` one that lacks every photo, and `set_aside` one where other photos took the
// places of all of them, so that only each photo's own original can be located.
NAMED_ENUM(ShootAvailabilityDto, online, cloud, offline, not_answering, missing, set_aside);

// A shoot as the shoot list shows it.
struct ShootDto {
  std::string id;
  std::string name;
  json::Decimal photo_count;
  json::Decimal pick_count;
  // Like `drive_name`, only of a shoot that is offline or whose drive does not answer.
  bool has_cached_previews = false;
  OptionalDecimal cover_image_id;
  int cover_rotation = 0;
  OptionalDecimal cover_pair_id;  // Shown where the cover gives no preview: a RAW's JPEG, say.
  ShootCullDto cull;
  ShootAvailabilityDto availability = ShootAvailabilityDto::online;
  std::optional<files::DisplayLabel> drive_name;
  json::Decimal last_activity;  // Both in milliseconds since 1970.
  OptionalDecimal shoot_date;
  std::optional<std::string> description;
  std::optional<std::string> genre;
  std::optional<std::string> color;

  bool operator==(const ShootDto&) const = default;
};
JSON_RECORD(ShootDto, id, name, photo_count, pick_count, has_cached_previews, cover_image_id,
            cover_rotation, cover_pair_id, cull, availability, drive_name, last_activity,
            shoot_date, description, genre, color);

// Each shoot's answer as the list last wrote it, so that a page read again, mostly as it was after
// a decision, writes only the shoots whose answers changed and sends the others' text as it
// stands. An answer is held beside the text written from it and used only where it is equal in
// every field to the one asked for, so the text is never stale, whatever changed what it shows.
class ShootAnswers {
 public:
  // `shoots` as text, each written again only if it is not as it was when last written.
  // `library_shoots`, the shoots that the library has, bounds what is held.
  std::vector<json::WrittenAs<ShootDto>> written(std::vector<ShootDto> shoots,
                                                 std::int64_t library_shoots);

 private:
  struct Entry {
    ShootDto shoot;
    json::Written text;
  };
  Guarded<std::map<std::string, Entry, std::less<>>> held_;  // By shoot id.
};

}  // namespace vorlen::browse
