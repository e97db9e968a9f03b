#pragma once

#include <cstdint>

#include "base/json/record.h"

namespace vorlen::import {

// The running totals of a job. They are stored as numbers and reach the interface as decimal
// strings, so the type of a counter is left open.
template <class Count>
struct CountsOf {
  Count directories{};
  Count files_seen{};
  Count imported{};
  Count already_present{};
  Count restored{};  // Had been marked missing, and were found again.
  Count pairs{};
  Count pair_conflicts{};
  Count key_collisions{};
  Count added_to_shoot{};
  Count sidecars_skipped{};
  Count hidden_skipped{};
  Count excluded_handoff_folders{};
  Count symlinks_skipped{};
  Count unsupported{};
  Count unreadable_directories{};
  Count unreadable_files{};
  Count cut_short{};
  Count photos{};  // A RAW and its JPEG count once. Set when the import completes.
  Count metadata_incomplete{};
  Count marked_missing{};
  // Rows whose paths other files took, as in a folder emptied and filled again: kept with their
  // decisions, and no longer waiting for their files to come back to the same place.
  Count set_aside{};
  // Of the photos that the catalog holds under the folder, how many were looked for on the drive,
  // and how many there are to look for, while a run checks for those that went missing.
  Count checked_for_missing{};
  Count to_check_for_missing{};
  Count previews_queued{};
  Count previews_deferred{};

  Count copy_files{};
  Count copy_bytes{};
  Count copy_bytes_done{};
  Count copied{};
  Count copy_duplicates{};
  Count copy_failed{};
  Count copy_unsafe{};                // Published, but the folder was not confirmed on disk.
  Count copy_unconfirmed{};           // Published where that cannot be confirmed.
  Count copy_unconfirmed_platform{};  // Of those, the ones that are not on a network share.
  Count backup_incomplete{};
  Count backup_unconfirmed{};
  Count other_copied{};
  Count sidecars_copied{};
  bool copy_other = false;
  Count copy_skipped{};
  Count verify_cached{};
  bool all_verified = false;  // Every file of the source is in the library and was verified.

  bool card = false;
  // From a folder within a card: the rest of the card was not looked at.
  bool on_card = false;
  Count card_videos{};
  Count card_unsupported_stills{};
  Count card_other_files{};
  Count card_sidecars{};
  Count card_excluded{};

  // Whether it copied from a card, whose eject it may offer.
  bool from_card() const { return card || on_card; }

  bool operator==(const CountsOf&) const = default;
};

// Declares the JSON form of one kind of counts. A missing key reads as zero, so that what an older
// version stored stays readable.
#define IMPORT_COUNTS_RECORD(Type)                                                                \
  JSON_RECORD(                                                                                    \
      Type, (directories, defaulted), (files_seen, defaulted), (imported, defaulted),             \
      (already_present, defaulted), (restored, defaulted), (pairs, defaulted),                    \
      (pair_conflicts, defaulted), (key_collisions, defaulted), (added_to_shoot, defaulted),      \
      (sidecars_skipped, defaulted), (hidden_skipped, defaulted),                                 \
      (excluded_handoff_folders, defaulted), (symlinks_skipped, defaulted),                       \
      (unsupported, defaulted), (unreadable_directories, defaulted),                              \
      (unreadable_files, defaulted), (cut_short, defaulted), (photos, defaulted),                 \
      (metadata_incomplete, defaulted), (marked_missing, defaulted), (set_aside, defaulted),      \
      (checked_for_missing, defaulted), (to_check_for_missing, defaulted),                        \
      (previews_queued, defaulted), (previews_deferred, defaulted), (copy_files, defaulted),      \
      (copy_bytes, defaulted), (copy_bytes_done, defaulted), (copied, defaulted),                 \
      (copy_duplicates, defaulted), (copy_failed, defaulted), (copy_unsafe, defaulted),           \
      (copy_unconfirmed, defaulted), (copy_unconfirmed_platform, defaulted),                      \
      (backup_incomplete, defaulted), (backup_unconfirmed, defaulted), (other_copied, defaulted), \
      (sidecars_copied, defaulted), (copy_other, defaulted), (copy_skipped, defaulted),           \
      (verify_cached, defaulted), (all_verified, defaulted), (card, defaulted),                   \
      (on_card, defaulted), (card_videos, defaulted), (card_unsupported_stills, defaulted),       \
      (card_other_files, defaulted), (card_sidecars, defaulted), (card_excluded, defaulted))

using ImportCounts = CountsOf<std::uint64_t>;
IMPORT_COUNTS_RECORD(ImportCounts);

using ImportCountsDto = CountsOf<json::Decimal>;
IMPORT_COUNTS_RECORD(ImportCountsDto);

ImportCountsDto to_dto(const ImportCounts& counts);

}  // namespace vorlen::import
