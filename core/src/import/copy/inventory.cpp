/*
 * Walks the source and adds to the ledger the files it does not know. Each folder is handled in
 * one go: known files are checked again, unknown ones are read in parallel, and what could be read
 * is numbered on one thread and inserted together. The numbers continue from those in the ledger.
 * Sidecars are tied to photos by a map of the current folder's stems, which must hold the photos
 * before any sidecar is looked up.
 */
#include "import/copy/inventory.h"

#include "base/parallel.h"
#include "base/text.h"
#include "base/unicode.h"
#include "import/exif/normalize.h"
#include "import/relative_path.h"

namespace vorlen::import::copy {
namespace {

using ledger::NewFile;

// A card is slowed down by more than one reader.
std::size_t readers_for(const CopyPlan& plan) {
  // The card setting wins whatever the volume is. Otherwise an external drive also gets one
  // reader, a network drive four, and the rest the maximum.
  const files::VolumeClass volume = files::volume_class(plan.source.path);
  if (plan.settings.card || volume == files::VolumeClass::external) return 1;
  return volume == files::VolumeClass::network ? 4 : max_readers;
}

// Avoids naming the make twice: "Acme" with "ACME One" gives "ACME One", while "Acme" with "One"
// gives "Acme One". With only one of the two known, that one is used; with neither, there is no
// camera.
std::optional<std::string> camera_of(const FileMeta& meta) {
  const auto [make, model] = normalize_camera({meta.make, meta.model});
  if (!make || !model) return make ? make : model;
  return unicode::lower(*model).starts_with(unicode::lower(*make)) ? *model : *make + " " + *model;
}

// Fails only if the file cannot be opened or its status read, and then leaves `file` as it was.
// Unreadable photo metadata merely means that the file's own time is taken, and a failed
// fingerprint stays empty.
IoResult<void> read_facts(const files::Dir& source, const files::FileClock& clock, NewFile& file) {
  const files::File opened = TRY(source.open_file(file.rel));
  const files::Metadata status = TRY(opened.metadata());
  const FileMeta meta =
      file.kind == FileKind::photo ? read_metadata(opened).value_or(FileMeta()) : FileMeta();
  file.size = status.size;
  file.modified = status.modified;
  file.capture_ts = meta.capture_time ? meta.capture_time : file_wall_clock(status, clock);
  file.camera = camera_of(meta);
  if (file.kind == FileKind::photo) file.quick_fp = files::fingerprint(opened, status.size).ok();
  return {};
}

// Reads the file only if its size is equal but its time is not, so a file that was merely touched
// still counts as the same. A photo overwritten by one of equal size is told by its fingerprint.
IoResult<bool> is_unchanged(const files::Dir& source, const FileRow& row) {
  const files::Metadata now = TRY(source.stat(row.src.rel));
  if (now.size != row.src.size) return false;
  if (now.modified == row.src.modified) return true;
  return TRY(files::fingerprint(TRY(source.open_file(row.src.rel)), now.size)) == row.quick_fp;
}

// Drops the folder and the case of ASCII letters, so "DCIM/IMG_1.JPG" and "DCIM/img_1.xmp" share
// the key "img_1".
std::string stem_key(std::string_view rel) {
  return text::ascii_lower(stem_of(file_name_of(rel)));
}

class Inventory {
 public:
  Inventory(Shared& shared, ledger::Numbers next, WalkMode mode)
      : shared_(shared), clocks_(*shared.plan.source.dir, mode), next_(next) {}

  Step<> add(const DirListing& listing) {
    // Cameras repeat names across folders; a stem left over would tie a sidecar to a photo of
    // another folder.
    photo_by_stem_.clear();
    std::vector<NewFile> found =
        read_all(TRY(unknown_files(listing)), clocks_.of(listing, shared_.cancel));
    // Has to stand before numbering: files skipped after a cancel carry a default outcome, which
    // means success, and would be planned with empty facts.
    TRY(shared_.check_cancel());
    const std::int64_t first_seq = next_.seq;
    number(found);
    if (!found.empty()) TRY(shared_.call(ledger::insert_planned, shared_.job, first_seq, found));
    shared_.importer.counts().files_seen += listing.photos.size() + listing.others.size();
    shared_.importer.report_if_due(shared_.scan);
    return {};
  }

 private:
  // A file is known by its path alone. Whether its content is still the same is left to the
  // revisit.
  Step<std::vector<NewFile>> unknown_files(const DirListing& listing) {
    std::vector<NewFile> unknown;
    const auto consider = [&](const std::string& name, FileKind kind) -> Step<> {
      const std::string rel = join_path(listing.folder, name);
      if (const auto known = TRY(shared_.call(ledger::load_source, shared_.job, rel))) {
        revisit(*known);
      } else {
        const std::string key = shared_.prepared.plan.key_for_file("", listing.folder, name);
        unknown.push_back({.rel = rel, .shoot_key = key, .kind = kind});
      }
      return {};
    };
    for (const Found& photo : listing.photos) TRY(consider(photo.name, FileKind::photo));
    for (const OtherEntry& other : listing.others) {
      TRY(consider(other.name, other.is_sidecar ? FileKind::sidecar : FileKind::other));
    }
    return unknown;
  }

  // Known photos enter the map too, so a sidecar that turns up in a later run still finds its
  // photo. Only rows with an expected hash are checked; a source that cannot be checked counts as
  // replaced. It is reported, and its row is left alone.
  void revisit(const FileRow& row) {
    if (row.src.kind == FileKind::photo) photo_by_stem_.emplace(stem_key(row.src.rel), row.seq);
    if (row.expected_hash && !is_unchanged(*shared_.plan.source.dir, row).value_or(false)) {
      ++shared_.replaced_sources;
      shared_.importer.problems().note(row.src.rel, ProblemKind::copy_failed);
    }
  }

  // Leaves out, and reports, what cannot be read.
  std::vector<NewFile> read_all(std::vector<NewFile> wanted, const files::FileClock& clock) {
    std::vector<IoResult<void>> outcomes(wanted.size());
    // Each task writes only to its own index, so no lock is needed. Counts and problems are
    // touched afterwards, on the calling thread.
    parallel_for(wanted.size(), readers_, [&](std::size_t i) {
      if (!shared_.cancel.is_cancelled()) {
        outcomes[i] = read_facts(*shared_.plan.source.dir, clock, wanted[i]);
      }
    });
    std::vector<NewFile> read;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (outcomes[i]) {
        read.push_back(std::move(wanted[i]));
      } else {
        ++shared_.importer.counts().unreadable_files;
        shared_.importer.problems().note(wanted[i].rel, ProblemKind::unreadable);
      }
    }
    return read;
  }

  // Photos come first, so each sidecar finds its own.
  void number(std::vector<NewFile>& found) {
    const NewFile* previous = nullptr;
    for (NewFile& file : found) {
      const std::int64_t seq = next_.seq++;
      if (file.kind == FileKind::photo) {
        // Neighbours with the same stem are one photo in two formats, and share number and shoot.
        // With the next photo number at 7, A.JPG, A.RAF and B.JPG get 7, 7 and 8, but each has its
        // own `seq`. This relies on partners being listed next to each other.
        const bool is_partner = previous != nullptr && stem_of(previous->rel) == stem_of(file.rel);
        file.photo_seq = is_partner ? previous->photo_seq : next_.photo_seq++;
        if (is_partner) file.shoot_key = previous->shoot_key;
        // The first entry stays, so the sidecar of a pair belongs to the file that was listed
        // first.
        photo_by_stem_.emplace(stem_key(file.rel), seq);
        previous = &file;
      } else if (file.kind == FileKind::sidecar) {
        attach(file);
      }
    }
  }

  void attach(NewFile& sidecar) const {
    const auto photo = photo_by_stem_.find(stem_key(sidecar.rel));
    if (photo == photo_by_stem_.end()) {
      // Without a photo in its folder, the sidecar is filed like any other file, as it has no path
      // to follow.
      sidecar.kind = FileKind::other;
    } else {
      sidecar.parent_seq = photo->second;
    }
  }

  Shared& shared_;
  const SourceClock clocks_;
  ledger::Numbers next_;
  // Must be declared after `shared_`, which its initializer reads.
  std::size_t readers_ = readers_for(shared_.plan);
  std::map<std::string, std::int64_t> photo_by_stem_;  // Of the folder in hand.
};

}  // namespace

Step<> take_inventory(Shared& shared) {
  const WalkMode mode = shared.plan.settings.card ? WalkMode::card : WalkMode::folder_copy;
  Inventory inventory(shared, TRY(shared.call(ledger::next_numbers, shared.job)), mode);
  // The walk's callback can only answer whether to go on, so the reason for stopping is kept here
  // and passed on after the walk.
  Step<> outcome;
  TRY(walk_in(*shared.plan.source.dir, mode, {}, shared.cancel, shared.scan,
              [&](const DirListing& listing) -> ImportResult<bool> {
                outcome = inventory.add(listing);
                return outcome.has_value();
              }));
  TRY(outcome);
  TRY(shared.check_cancel());
  // A source that vanished during the walk pauses the job, so a partial inventory is not taken for
  // a complete one.
  if (shared.plan.source.is_gone(shared.env)) return fail(PauseReason::source_gone);
  shared.importer.enter(ImportPhase::scanning, shared.scan);
  return {};
}

}  // namespace vorlen::import::copy
