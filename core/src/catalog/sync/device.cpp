#include "catalog/sync/device.h"

#include <limits>

#include "base/json/record.h"
#include "base/log.h"
#include "base/text.h"
#include "base/uuid.h"
#include "catalog/sync/hybrid_clock.h"
#include "catalog/sync/stored_json.h"
#include "files/dir.h"
#include "files/identity.h"
#include "files/paths.h"
#include "files/replace_file.h"

namespace vorlen::catalog::sync {

JSON_RECORD(LocalEditor, device, ord);
JSON_RECORD(SendsHeld, folder, reason);

namespace {

// Which of the catalogs that were bound under one installation this one is. A copy carries its
// original's token until it is told apart, and then signs as a device of its own: two catalogs
// that sign alike would issue the same ids, and each would take the other's for its own.
struct CatalogBinding {
  std::string token;
  std::string device;  // Empty: the installation's own.
  // Where the catalog's drive keeps no time of birth, the mark of its latest binding, which the
  // place where it was bound keeps too: an older copy of the catalog carries an older one.
  std::optional<std::string> stamp = {};
  // The last order that the catalog had signed when its stamp last moved on, which every copy
  // that carries the stamp holds: what it signs past that order waits for the stamp to move again.
  std::optional<std::int64_t> signed_to = {};

  bool operator==(const CatalogBinding&) const = default;
};
JSON_RECORD(CatalogBinding, token, device, (stamp, omit_none), (signed_to, omit_none));

// Where, in the installation's folder, the catalog of a token was last bound, and which file it was
// there, as `files::SourceIdentity` knows it.
struct BoundPlace {
  std::string path;
  std::uint64_t file_device = 0;
  // The inode number, or where the drive makes those up at each mount, as FAT and exFAT do, a
  // number for the file's path on its volume.
  std::uint64_t file_inode = 0;
  std::optional<std::int64_t> file_born = {};  // In nanoseconds, where the file system keeps it.
  std::optional<std::string> stamp = {};       // As the catalog's binding has it.
  // The stamp that a binding is moving the catalog on to, which the catalog may already hold.
  std::optional<std::string> next_stamp = {};

  // A drive mounted again may have another device number: the node and the birth tell the file,
  // which another file put in its place, as a restored backup is, does not share.
  bool is_same_file(const BoundPlace& other) const {
    if (file_inode != other.file_inode) return false;
    return !file_born || !other.file_born || file_born == other.file_born;
  }
  bool takes_stamp(const std::optional<std::string>& held) const {
    return held == stamp || (next_stamp && held == next_stamp);
  }
  bool operator==(const BoundPlace&) const = default;
};
JSON_RECORD(BoundPlace, path, file_device, file_inode, (file_born, omit_none), (stamp, omit_none),
            (next_stamp, omit_none));

constexpr std::string_view binding_key = "companion.binding.v1";
constexpr std::string_view sends_held_key = "companion.sends_held";
constexpr std::string_view places_folder = "sync-catalogs";

constexpr std::string_view token_name = "sync-installation-id";
constexpr std::uint64_t max_token_bytes = 4096;
constexpr std::string_view local_editor_key = "companion.local-editor.v1";

IoResult<bool> lies_in_library(sqlite::Connection& db, const Path& folder) {
  const std::optional<Path> data_dir = upgrade::catalog_data_dir(db);
  if (!data_dir) return false;
  const Path library = TRY(files::canonical(*data_dir));
  return files::is_within(TRY(files::canonical(folder)), library);
}

// The token appears whole or not at all, and whoever comes second leaves the first one's in place.
IoResult<void> create_token(const files::Dir& dir) {
  files::TempFile temp = TRY(files::TempFile::create(dir, 0600));
  TRY(temp.write_all(new_uid()));
  TRY(temp.sync());
  const auto published = std::move(temp).publish_as_new(token_name);
  if (!published && published.error().kind != IoErrorKind::already_exists) return published;
  return dir.sync();
}

IoResult<std::string> read_token(const files::Dir& dir, const Path& folder) {
  auto token = files::read_text(folder / token_name, max_token_bytes);
  if (token || token.error().kind != IoErrorKind::not_found) return token;
  TRY(create_token(dir));
  return files::read_text(folder / token_name, max_token_bytes);
}

SyncResult<std::string> parse_token(std::string_view token) {
  constexpr std::string_view urn = "urn:uuid:";
  token = text::trim(token);
  if (text::equal_ignoring_case(token.substr(0, urn.size()), urn)) token.remove_prefix(urn.size());
  if (token.starts_with('{') && token.ends_with('}')) token = token.substr(1, token.size() - 2);
  const std::optional<Uuid> id = Uuid::parse(token);
  if (!id) return fail(SyncError::invalid("installation token"));
  return id->text();
}

SyncResult<std::string> installation_device(sqlite::Connection& db, const Path& folder) {
  const files::Dir dir = TRY(files::Dir::create_all(folder).map_error(SyncError::token));
  if (TRY(lies_in_library(db, folder).map_error(SyncError::token))) {
    return fail(SyncError::invalid("installation token must be outside the catalog"));
  }
  return parse_token(TRY(read_token(dir, folder).map_error(SyncError::token)));
}

std::optional<BoundPlace> place_of(const Path& catalog) {
  const auto path = files::canonical(catalog);
  if (!path) return std::nullopt;
  const auto folder = files::Dir::open(path->parent_path());
  if (!folder) return std::nullopt;
  const auto file = files::SourceIdentity::of_entry(*folder, path->filename().native());
  if (!file) return std::nullopt;
  return BoundPlace{path->native(), file->device, file->node, file->born};
}

// A catalog is a copy when the place where its token was last bound here is another, and still
// holds the very file bound there: the two exist side by side. It is another catalog too when it
// is another file at the very place, as a backup restored there is, which would go on from the
// orders that the backup knew. A catalog that was moved, or whose original is gone, carries the
// token on.
CatalogBinding binding_of(const std::optional<CatalogBinding>& binding,
                          const std::optional<BoundPlace>& there, const BoundPlace& here) {
  if (!binding) return CatalogBinding{new_uid(), ""};
  if (!there) return *binding;
  if (there->path == here.path) {
    // Without a time of birth, a restored backup is the same file by all the drive can tell.
    const bool same_stamp = here.file_born || there->takes_stamp(binding->stamp);
    if (there->is_same_file(here) && same_stamp) return *binding;
    return CatalogBinding{new_uid(), new_uid()};
  }
  const std::optional<BoundPlace> now = place_of(there->path);
  if (!now || !now->is_same_file(*there)) return *binding;
  return CatalogBinding{new_uid(), new_uid()};
}

std::optional<BoundPlace> recorded_place(const std::optional<CatalogBinding>& binding,
                                         const Path& folder) {
  if (!binding) return std::nullopt;
  const auto text = files::read_text(folder / places_folder / binding->token, max_token_bytes);
  return text ? json::read<BoundPlace>(*text).ok() : std::nullopt;
}

IoResult<void> remember_place(const files::Dir& installation, const CatalogBinding& binding,
                              const BoundPlace& here) {
  const files::Dir places = TRY(installation.ensure_dir(places_folder));
  return files::replace_file(places, binding.token, ByteView(json::write(here)), 0600);
}

// The device that signs for this catalog, and what to keep of how it was found.
struct CatalogDevice {
  std::string device;
  std::optional<CatalogBinding> binding;  // Nothing for a catalog without a file.
  // The record to keep once the catalog holds the binding's new stamp.
  std::optional<BoundPlace> settled = {};
  bool stamp_moved = false;
  // Moved on at a round for nothing but what the catalog signed since: the same file, bound alike.
  bool only_signed = false;
  // Why the record could not be written, which kept the stamp where it was.
  std::optional<std::string> unrecorded = {};
};

// Looks at the catalog's file and keeps where it was bound, all without the catalog's lock: a drive
// that takes its time holds up no writer. `stored` is the binding that the catalog held when asked.
// A stamp moves on where `turn` begins an opening, where the catalog is bound afresh, and where it
// has signed operations since the stamp last moved, before a round sends them: a copy of the
// catalog made at any time then either holds every operation that the cloud can have from it, or
// carries a stamp that the record has left behind. Until the catalog holds the new stamp, the
// record takes the stamp before too, so that a binding on another connection meanwhile does not
// take the catalog for another file. `signed_to` is the catalog's last order when asked.
CatalogDevice catalog_device(const Path& catalog, const Path& folder,
                             std::string installation_device,
                             const std::optional<CatalogBinding>& stored, BindingTurn turn,
                             std::int64_t signed_to) {
  const std::optional<BoundPlace> here = catalog.empty() ? std::nullopt : place_of(catalog);
  if (!here) return CatalogDevice{std::move(installation_device), std::nullopt};
  const std::optional<BoundPlace> there = recorded_place(stored, folder);
  CatalogBinding binding = binding_of(stored, there, *here);
  const bool same_token = stored && stored->token == binding.token;
  BoundPlace place = *here;
  const bool rebinds = turn == BindingTurn::opening || !same_token || !there;
  const bool moves = !place.file_born && (rebinds || binding.signed_to != signed_to);
  const std::optional<std::string> stamp_before = binding.stamp;
  if (!place.file_born) binding.stamp = place.stamp = moves ? new_uid() : binding.stamp;
  const bool unchanged = there && *there == place;
  std::optional<BoundPlace> settled;
  BoundPlace kept = place;
  if (moves && same_token && there) {
    kept.stamp = stamp_before;
    kept.next_stamp = place.stamp;
    settled = place;
  }
  // Without the record a later copy goes unnoticed until the next binding writes it; the catalog
  // still signs, since edits wait for its binding. The stamp stays as the record has it.
  std::optional<std::string> unrecorded;
  if (!unchanged) {
    const IoResult<void> written = [&]() -> IoResult<void> {
      const files::Dir installation = TRY(files::Dir::open(folder));
      return remember_place(installation, binding, kept);
    }();
    if (!written) {
      log_line("sync: where this catalog was bound could not be kept: {}", written.error().message);
      unrecorded = written.error().message;
      binding.stamp = stamp_before;
      settled.reset();
    }
  }
  const bool stamp_moved = binding.stamp != stamp_before;
  std::string device = binding.device.empty() ? std::move(installation_device) : binding.device;
  return CatalogDevice{std::move(device), std::move(binding),      std::move(settled),
                       stamp_moved,       stamp_moved && !rebinds, std::move(unrecorded)};
}

SqlResult<std::int64_t> last_signed(sqlite::Connection& db) {
  return db.one<std::int64_t>(
      "SELECT COALESCE((SELECT device_order FROM sync_local_state WHERE singleton = 1), 0)");
}

// Keeps, for the user, why decisions signed past `sendable_to` wait, or that none waits so. Only a
// record that could not be written holds them back: a stamp that had no reason to move holds back
// nothing that a round would send.
SyncResult<void> tell_sends_held(sqlite::Connection& db, const Path& folder,
                                 const CatalogDevice& signer,
                                 const std::optional<std::int64_t>& sendable_to) {
  const bool waits = signer.unrecorded && sendable_to && *sendable_to < TRY(last_signed(db));
  const std::optional<SendsHeld> was = TRY(load<SendsHeld>(db, sends_held_key, "held sends"));
  if (!waits) {
    if (was) TRY(db.execute("DELETE FROM settings WHERE key = ?1", sends_held_key));
    return {};
  }
  const SendsHeld now{folder.native(), *signer.unrecorded};
  if (was != now) TRY(store(db, sends_held_key, now));
  return {};
}

SqlResult<bool> has_temp_table(sqlite::Connection& db, std::string_view name) {
  return db.one<bool>("SELECT EXISTS (SELECT 1 FROM sqlite_temp_master WHERE name = ?1)", name);
}

}  // namespace

SyncResult<std::string> bind_installation(sqlite::Connection& db, const Path& folder,
                                          BindingTurn turn) {
  TRY(upgrade::require(db, upgrade::TrialFeature::sync));
  const std::string installation = TRY(installation_device(db, folder));
  for (int attempt = 0;; ++attempt) {
    const std::optional<CatalogBinding> stored =
        TRY(load<CatalogBinding>(db, binding_key, "catalog binding"));
    CatalogDevice signer =
        catalog_device(db.path(), folder, installation, stored, turn, TRY(last_signed(db)));
    sqlite::Transaction transaction = TRY(db.begin_immediate());
    // Another connection bound the catalog since it was read: what was found of its file may no
    // longer go with the binding that it holds.
    if (TRY(load<CatalogBinding>(db, binding_key, "catalog binding")) != stored) {
      if (attempt == 0) continue;
      return fail(SyncError::unbound());
    }
    const std::string& device = signer.device;
    const std::int64_t changed_hands = TRY(db.execute(R"(
        INSERT INTO sync_device (singleton, device_id) VALUES (1, ?1)
        ON CONFLICT (singleton) DO UPDATE SET device_id = ?1 WHERE device_id <> ?1)",
                                                      device));
    if (changed_hands != 0) {
      TRY(reset_clock(db, device));
    } else if (turn == BindingTurn::opening || (signer.binding != stored && !signer.only_signed)) {
      // Orders that the catalog's file already holds for this device, as a backup restored under
      // the same binding may, are passed once for the file: a scan of every field's version, which
      // each round with the phone would otherwise make under the write lock.
      TRY(keep_order_past(db, device));
    }
    // Read under the lock that each signing takes, after the clock has been set for the device.
    if (signer.stamp_moved) signer.binding->signed_to = TRY(last_signed(db));
    if (signer.binding && signer.binding != stored) TRY(store(db, binding_key, *signer.binding));
    // What a stamp covers may be sent on this connection: an operation signed after it waits for
    // the next binding, which moves the stamp past any copy of the catalog that lacks it.
    std::optional<std::int64_t> sendable_to;
    if (signer.binding && signer.binding->stamp) sendable_to = signer.binding->signed_to;
    TRY(db.execute_batch(R"(
        CREATE TEMP TABLE IF NOT EXISTS sync_bound_device (
          device_id   TEXT NOT NULL,
          sendable_to INTEGER);  -- Nothing: every order.
        DELETE FROM temp.sync_bound_device;)"));
    TRY(db.execute("INSERT INTO temp.sync_bound_device VALUES (?1, ?2)", device, sendable_to));
    TRY(tell_sends_held(db, folder, signer, sendable_to));
    TRY(transaction.commit());
    if (signer.settled && signer.binding) {
      // Left as it is, the record takes either stamp, which is all that a later binding asks.
      if (const auto places = files::Dir::open(folder); places) {
        (void)remember_place(*places, *signer.binding, *signer.settled);
      }
    }
    return device;
  }
}

SyncResult<std::optional<SendsHeld>> sends_held(sqlite::Connection& db) {
  return load<SendsHeld>(db, sends_held_key, "held sends");
}

SyncResult<std::string> bound_device(sqlite::Connection& db) {
  if (!TRY(has_temp_table(db, "sync_bound_device"))) return fail(SyncError::unbound());
  auto device = TRY(db.optional<std::string>(
      "SELECT device_id FROM temp.sync_bound_device JOIN sync_device USING (device_id)"));
  if (!device) return fail(SyncError::unbound());
  return std::move(*device);
}

SyncResult<std::string> emit_device(sqlite::Connection& db) {
  const int libraries = TRY(db.one<int>(
      "SELECT COUNT(DISTINCT cloud_library_uid) FROM sync_shoots WHERE state <> 'not_synced'"));
  if (libraries > 1) return fail(SyncError::ambiguous_library());
  TRY(upgrade::require(db, upgrade::TrialFeature::sync));
  return bound_device(db);
}

SyncResult<LocalEditor> local_identity(sqlite::Connection& db) {
  auto editor = TRY(load<LocalEditor>(db, local_editor_key, "local editor"));
  if (!editor) editor = LocalEditor{"local-" + new_uid(), 0};
  if (editor->ord == std::numeric_limits<std::int64_t>::max()) {
    return fail(SyncError::invalid("local decision ordinal"));
  }
  ++editor->ord;
  TRY(store(db, local_editor_key, *editor));
  return std::move(*editor);
}

SyncResult<bool> is_local_device(sqlite::Connection& db, std::string_view device) {
  const auto editor = TRY(load<LocalEditor>(db, local_editor_key, "local editor"));
  return editor && editor->device == device;
}

SqlResult<bool> applying(sqlite::Connection& db) {
  if (!TRY(has_temp_table(db, "sync_apply_guard"))) return false;
  return db.one<bool>("SELECT EXISTS (SELECT 1 FROM temp.sync_apply_guard)");
}

}  // namespace vorlen::catalog::sync
