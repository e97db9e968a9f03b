#pragma once

#include <functional>

#include "base/cancellation.h"
#include "base/named_enum.h"
#include "files/identity.h"
#include "files/pinned_source.h"
#include "preview/store/error.h"

namespace vorlen::preview {

NAMED_ENUM(PreviewKind, thumb, full);
// `jpeg` is the quick preview, and `raw` the one developed from a RAW file's sensor data.
NAMED_ENUM(PreviewVariant, jpeg, raw);

// What the making of a photo's quick full preview found out about its original.
struct PreviewVerdict {
  files::ContentStamp identity;  // Of the original that the preview was made from.
  bool wants_upgrade = false;
  bool damaged = false;  // The preview shows only what could be read of it.
};

// What the last whole look for a catalog's photos without a preview found: every photo that the
// catalog owed a preview up to `through` (`previews_owed`) had one then, but for those `lacking`
// and those in the folders that were out of reach.
// `previews` is the store's `previews_identity()` when the look started: a record from before the
// store was cleared since says nothing of the previews that are there now.
struct LookedOver {
  std::int64_t through = 0;
  std::vector<std::int64_t> lacking;       // Photo ids.
  std::vector<std::int64_t> out_of_reach;  // Folder ids.
  std::optional<files::SourceIdentity> previews;
  bool operator==(const LookedOver&) const = default;
};

// Names one of the up to four previews of a photo.
struct PreviewKey {
  std::string uid;
  PreviewKind kind = PreviewKind::full;
  PreviewVariant variant = PreviewVariant::jpeg;

  PreviewKey as(PreviewKind other) const { return {uid, other, variant}; }
  bool operator==(const PreviewKey&) const = default;
};

// The previews on the disk, and the records of originals that could not be decoded. It is only a
// path and a callback, so copy it freely; any thread may use it.
class PreviewStore {
 public:
  // Whether the photo with this uid is still wanted.
  using Liveness = std::function<bool(std::string_view uid)>;

  // Told of a photo whose previews were removed because its original changed since they were made.
  using SourceChanged = std::function<void(std::string_view uid)>;

  // Told of a photo whose preview, made on demand, shows only what could be read of its original.
  using PartlyRead = std::function<void(std::string_view uid)>;

  // Whether the catalog of that name is the one open now, whose photos `Liveness` answers for.
  using IsOpen = std::function<bool(std::string_view catalog)>;

  explicit PreviewStore(Path root, Liveness is_live = {}, SourceChanged on_source_changed = {},
                        PartlyRead on_partly_read = {}, IsOpen is_open = {})
      : root_(std::move(root)),
        is_live_(std::move(is_live)),
        on_source_changed_(std::move(on_source_changed)),
        on_partly_read_(std::move(on_partly_read)),
        is_open_(std::move(is_open)) {}

  // The same store, whose records of originals and of verdicts are those of the catalog named
  // `catalog` (`catalog::identify_catalog`); a store with none keeps them for no catalog in
  // particular.
  PreviewStore for_catalog(std::string catalog) const {
    PreviewStore store = *this;
    store.catalog_ = std::move(catalog);
    return store;
  }

  const Path& root() const { return root_; }
  // Whether the catalog whose records it keeps is the open one, whose photos `Liveness` answers
  // for: so for a store of no catalog in particular, or where nobody says.
  bool serves_open_catalog() const { return catalog_.empty() || !is_open_ || is_open_(catalog_); }
  Path backlog_path() const;
  StoreResult<Path> path_for(const PreviewKey& key) const;
  // The folder that `path_for` puts the file in, and the file's name there.
  StoreResult<Path> folder_for(const PreviewKey& key) const;
  static std::string file_name(const PreviewKey& key) { return key.uid + ".jpg"; }

  // Nothing when there is no such preview.
  StoreResult<std::optional<Bytes>> read(const PreviewKey& key) const;
  // Whether there is such a preview, without reading it.
  bool has(const PreviewKey& key) const;
  // Readers see the old preview or the new one, and none is left for a photo that has gone. The
  // application's liveness callback takes the catalog's lock: never write while holding that.
  StoreResult<void> write(const PreviewKey& key, ByteView jpeg,
                          const CancellationToken& cancel = {}) const;

  // A record holds until it is cleared, and matches until the original changes.
  StoreResult<void> record_failed_source(std::string_view uid,
                                         const files::ContentStamp& identity) const;
  StoreResult<bool> failed_source_matches(std::string_view uid,
                                          const files::ContentStamp& identity) const;
  StoreResult<void> clear_failed_source(std::string_view uid) const;

  // The same for developing a RAW's sensor data, which may fail where its quick preview, from the
  // JPEG inside, was made: a make that the decoder does not know, damaged sensor data. The record
  // keeps why, to be answered again, and names the decoder, since a newer one may know better.
  StoreResult<void> record_failed_development(std::string_view uid,
                                              const files::ContentStamp& identity,
                                              std::string_view diagnostic) const;
  // Why this very original could not be developed by this decoder; nothing if it was not tried.
  std::optional<std::string> failed_development(std::string_view uid,
                                                const files::ContentStamp& identity) const;
  // Whether the original that the previews' stamp names could not be developed, which is told
  // without a call on the original, whose changes are seen where it is read anyway.
  bool is_undevelopable(std::string_view uid) const;

  // The stamp of the original that the photo's previews were made from, kept beside them, so that
  // a change made to it elsewhere can be told where the original is read anyway.
  StoreResult<void> record_source(std::string_view uid, const files::ContentStamp& identity) const;
  // Whether the previews were made from another state of the original than `identity`. Previews
  // that were kept without a stamp are taken as made from it.
  StoreResult<bool> source_changed(std::string_view uid, const files::ContentStamp& identity) const;
  // Whether the previews' kept stamp is exactly `identity`. Previews kept without a stamp are not
  // known to be made from it.
  StoreResult<bool> source_is(std::string_view uid, const files::ContentStamp& identity) const;

  // Kept for this store's catalog alone, and gone with the store: a store made anew, or that of
  // another computer, has seen none of its photos. Nothing for a store with no catalog, nor for a
  // record that does not tell which previews it saw.
  StoreResult<void> record_looked_over(const LookedOver& looked_over) const;
  // Nothing when none was kept, what was kept was cut short, or the previews that it saw have been
  // cleared since, or removed for another catalog.
  std::optional<LookedOver> looked_over() const;
  // The identity of the folder of quick previews, which a clear of the store removes, made first if
  // it is missing; nothing when it can't be read. A look for missing previews takes it before it
  // looks at the first photo.
  std::optional<files::SourceIdentity> previews_identity() const;

  // Kept beside a quick full preview made away from the first pass, which alone queues upgrades
  // and tells the import's report of damaged files, so that it need not read the original again.
  StoreResult<void> record_verdict(std::string_view uid, const PreviewVerdict& verdict) const;
  // Nothing unless one is kept for the very original that the previews' stamp names, which is
  // never so for a store from before verdicts were kept, nor after a crash cut either record short.
  std::optional<PreviewVerdict> verdict(std::string_view uid) const;

  // Removes the previews of a photo whose original changed since they were made, so that all of
  // them are made again from it as it is now, and tells the application.
  StoreResult<void> forget_changed_source(std::string_view uid) const;

  // Tells the application that the preview just made of the photo shows only part of its original.
  void note_partly_read(std::string_view uid) const {
    if (on_partly_read_) on_partly_read_(uid);
  }

  // Deletes every preview of the photo, and its records of the failures, of its source and of its
  // quick preview's verdict, for good, and what the other catalogs' last looks found, since a copy
  // of the library may still hold the photo. Goes on after a failure and then answers the first.
  StoreResult<void> remove_photo(std::string_view uid) const;

  // Removes what writers in other processes left unfinished up to `cut_off`, and answers how many
  // files that was. A failure does not stop the sweep.
  StoreResult<std::size_t> remove_stale_temps(files::FileTime cut_off) const;
  // Removes the store's previous format a little at a time. A cancelled run leaves the rest for the
  // next.
  StoreResult<void> remove_previous_version_batched(const CancellationToken& cancel) const;

 private:
  StoreResult<Path> failure_path(std::string_view uid) const;
  StoreResult<Path> development_failure_path(std::string_view uid) const;
  StoreResult<Path> source_path(std::string_view uid) const;
  StoreResult<Path> verdict_path(std::string_view uid) const;
  StoreResult<Path> record_path(std::string_view folder, std::string_view uid) const;
  StoreResult<void> forget_other_looks() const;
  bool is_wanted(std::string_view uid) const { return !is_live_ || is_live_(uid); }

  Path root_;
  Liveness is_live_;
  SourceChanged on_source_changed_;
  PartlyRead on_partly_read_;
  IsOpen is_open_;
  std::string catalog_;
};

}  // namespace vorlen::preview
