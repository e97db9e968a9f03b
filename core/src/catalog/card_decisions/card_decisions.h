#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sqlite/connection.h"
#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Decisions that the phone made about files still on a camera card. Each is known by the content
// hash of its file, and waits in `card_decisions` until a photo with that content is imported.
namespace vorlen::catalog::card_decisions {

// The stored value of one field, as it travels; none when the decision is unknown.
sync::SyncResult<sync::FieldValue> current_value(sqlite::Connection& db, std::string_view uid,
                                                 std::string_view field);

// Writes one field, making the decision if it is new. What a card tells about its file is written
// once and can only be repeated.
sync::SyncResult<void> apply_field(sqlite::Connection& db, std::string_view library,
                                   std::string_view uid, std::string_view field,
                                   const sync::FieldValue& value);

}  // namespace vorlen::catalog::card_decisions

#include "base/json/value.h"

namespace vorlen::catalog::card_decisions {

// A card label whose decisions still wait for their files.
struct WaitingCard {
  std::string label;
  std::int64_t count = 0;
  std::optional<std::string> first_captured_at;
};

// A waiting decision that may be about an imported photo.
struct MatchCandidate {
  std::string uid;
  std::string content_hash;
  std::optional<std::string> raw_content_hash;
  std::optional<std::string> cull;
  std::optional<std::int64_t> rotation;
};

// A file of the library that may be the one a card decision is about.
struct RawRecheckCandidate {
  std::int64_t id = 0;
  std::string uid;
  std::string root;
  std::string rel_path;
  std::optional<std::int64_t> size;
};

// Installs a whole card record from the cloud and applies it to a file that is already here.
sync::SyncResult<void> receive_snapshot(sqlite::Connection& db, std::string_view library,
                                        std::string_view uid, const json::Value& snapshot);

// Applies the decisions about one content hash to files already in the library. Answers how
// many were applied. Inside the caller's transaction.
sync::SyncResult<std::int64_t> reconcile_hash_in(sqlite::Connection& db, std::string_view library,
                                                 std::string_view content_hash);

// Applies the waiting decisions about a newly imported photo. Inside the import's transaction.
sync::SyncResult<std::int64_t> match_imported(sqlite::Connection& db, std::string_view photo,
                                              const std::optional<std::string>& quick_fp,
                                              const std::optional<std::string>& content_hash);

// Shows the photo's matched decisions again, where the photo still shows them.
sync::SyncResult<std::int64_t> apply_matched(sqlite::Connection& db, std::string_view library,
                                             std::string_view photo, std::string_view content_hash);
sync::SyncResult<void> apply_values(sqlite::Connection& db, std::string_view library,
                                    std::string_view photo, std::string_view card,
                                    const std::optional<std::string>& cull,
                                    std::optional<std::int64_t> rotation, bool refresh);

sync::SyncResult<std::vector<WaitingCard>> waiting(sqlite::Connection& db,
                                                   std::string_view library);
// Forgets the waiting decisions of a card, and tells the phone.
sync::SyncResult<std::int64_t> clear_label(sqlite::Connection& db, std::string_view library,
                                           std::string_view label);

}  // namespace vorlen::catalog::card_decisions
