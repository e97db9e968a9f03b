/*
 * Tells whether the library holds a photo already, in two strengths. For a copy, the database
 * nominates images by size and quick fingerprint, the source is hashed whole, and nominees are
 * read back from disk until one has the same digest. For a card that is merely looked at, the
 * beginning of its photos is fingerprinted and compared with stored values only, so that answer
 * stays a likelihood. Both ways take their fingerprints through the same helper, which keeps them
 * comparable.
 */
#include "import/copy/duplicates.h"

#include "import/exif/metadata.h"
#include "import/relative_path.h"
#include "import/shoots/days.h"
#include "import/sources/capture_scan.h"

namespace vorlen::import::copy {
namespace {

// Limits how many library files one source photo can cause to be read whole. If none of these is
// equal, the photo counts as new.
constexpr int max_candidates = 8;
// Bounds the list held in memory. The walk of a card ends there, and later photos are missing from
// the answer.
constexpr std::size_t max_fingerprints = 200'000;

struct Nominee {
  std::int64_t image_id = 0;
  std::int64_t root_id = 0;
  std::string rel_path;
};

// An image without a stored fingerprint is nominated by its size alone, since nothing rules it
// out. Its comparison yields NULL, which sorts last in descending order, so the limit drops such
// images before those with an equal fingerprint.
SqlResult<std::vector<Nominee>> candidates(Connection& db, const Fingerprint& photo) {
  return db.all<Nominee>(R"(
      SELECT m.image_id, i.root_id, i.rel_path FROM image_meta m JOIN images i ON i.id = m.image_id
      WHERE m.file_size = ?1 AND i.missing_since IS NULL AND (m.quick_fp = ?2 OR m.quick_fp IS NULL)
      ORDER BY (m.quick_fp = ?2) DESC, m.image_id LIMIT ?3)",
                         photo.size, photo.quick_fp, max_candidates);
}

// Fills in only what is still NULL; a stored hash or fingerprint is kept even if the file now
// gives another.
SqlResult<std::int64_t> remember_digest(Connection& db, std::int64_t image_id,
                                        const files::Digest& digest) {
  return db.execute(R"(
      UPDATE image_meta
      SET content_hash = COALESCE(content_hash, ?2), quick_fp = COALESCE(quick_fp, ?3)
      WHERE image_id = ?1)",
                    image_id, digest.hash, digest.quick_fp);
}

// Reads the nominee's file whole, within a budget of bytes shared by the job. With 50 MB left, a
// 60 MB photo is not compared and counts as no twin, while a 40 MB one leaves 10 MB. A root or
// file that cannot be read also means no twin, and costs nothing.
bool is_twin(Shared& shared, const Nominee& nominee, const files::Digest& source) {
  if (shared.duplicate_budget < source.size) return false;
  const RootHandle root = shared.env.root_handle(nominee.root_id).value_or(nullptr);
  if (!root) return false;
  // The library's copy may lie on another drive than the card: a read that hangs is told as its.
  const Whereabouts::Visit here(shared.plan.whereabouts.get(), root->path().value_or(Path()));
  const auto found = shared.read_back(*root, beneath_root(nominee.rel_path));
  if (!found) return false;
  shared.duplicate_budget -= source.size;
  (void)shared.call(remember_digest, nominee.image_id, found->digest);
  // The digest just read decides. Storing it above only helps later lookups, so a failure there
  // changes nothing here.
  return found->digest == source;
}

// The photo's path below the job's destination, if that is where it lies.
std::optional<std::string> duplicate_rel(const PreparedImport& prepared, const Nominee& twin) {
  // The root has to match too, as the same relative path may exist below another root.
  const auto rel = path_below(prepared.subfolder, beneath_root(twin.rel_path));
  if (!rel || twin.root_id != prepared.root_id) return std::nullopt;
  return std::string(*rel);
}

IoResult<Fingerprint> fingerprint_of(const files::File& file) {
  const std::uint64_t size = TRY(file.metadata()).size;
  return Fingerprint{size, TRY(files::fingerprint(file, size))};
}

// As the copy files it: by the camera's clock, or by the file's time where the photo has none.
std::optional<std::int64_t> taken_at(const files::File& file, const files::FileClock& clock) {
  const IoResult<FileMeta> meta = read_metadata(file);
  if (meta && meta->capture_time) return meta->capture_time;
  const IoResult<files::Metadata> status = file.metadata();
  return status ? file_wall_clock(*status, clock) : std::nullopt;
}

}  // namespace

// Goes from cheap to dear: a photo without nominees is never hashed. The row is changed only once
// a twin is proven.
FileStep<bool> prove_duplicate(Shared& shared, FileRow& row, const files::File& source,
                               const std::function<void(std::uint64_t)>& read) {
  const Fingerprint quick = TRY(shared.from_source(fingerprint_of(source)));
  const std::vector<Nominee> nominees = TRY(shared.call(candidates, quick));
  if (nominees.empty()) return false;
  const IoResult<files::Digest> hashed =
      files::digest(source, shared.buffer, [&](std::uint64_t bytes) -> IoResult<void> {
        if (shared.cancel.is_cancelled())
          return fail(IoError{IoErrorKind::interrupted, "cancelled"});
        read(bytes);
        return {};
      });
  if (!hashed) TRY(shared.check_cancel());  // A cancel is no fault of the source.
  const files::Digest digest = TRY(shared.from_source(hashed));
  // The file changed its length between the two reads, so the nominees were chosen for another
  // size.
  if (digest.size != quick.size) return false;

  const bool has_sidecar = TRY(shared.call(ledger::has_sidecar, shared.job, row));
  for (const Nominee& nominee : nominees) {
    TRY(shared.check_cancel());
    const std::optional<std::string> rel = duplicate_rel(shared.prepared, nominee);
    // The sidecar test comes first, as it spares reading a twin that could not be used anyway.
    if ((has_sidecar && !rel) || !is_twin(shared, nominee, digest)) continue;
    row.take_content(digest);
    row.duplicate_image_id = nominee.image_id;
    // Stays empty for a twin outside the destination, as there is no path below it to give.
    row.final_rel = rel;
    return true;
  }
  return false;
}

// Never fails: a photo that cannot be opened or fingerprinted is left out, as is an empty one, and
// a cancel leaves the list short.
std::vector<CardPhoto> card_fingerprints(const files::Dir& card, const CancellationToken& cancel) {
  std::vector<CardPhoto> photos;
  const SourceClock clocks(card, WalkMode::card);
  const auto collect = [&](const DirListing& listing) -> ImportResult<bool> {
    const files::FileClock clock = clocks.of(listing, cancel);
    for (const Found& photo : listing.photos) {
      if (photos.size() == max_fingerprints || cancel.is_cancelled()) return false;
      std::string rel = join_path(listing.folder, photo.name);
      const IoResult<files::File> file = card.open_file(rel);
      const auto quick = file ? fingerprint_of(*file).ok() : std::nullopt;
      if (quick && quick->size > 0)
        photos.push_back({std::move(rel), *quick, taken_at(*file, clock)});
    }
    return true;
  };
  ScanCounts unused;
  (void)walk_in(card, WalkMode::card, {}, cancel, unused, collect);
  return photos;
}

SqlResult<CardInLibrary> look_up_in_library(Connection& db, std::span<const CardPhoto> photos) {
  CardInLibrary found;
  for (const CardPhoto& photo : photos) {
    // Equality is never true for NULL, so an image without a stored fingerprint does not count
    // here, though it can be nominated for a copy.
    const bool likely = TRY(db.one<bool>(R"(
        SELECT EXISTS(SELECT 1 FROM image_meta m JOIN images i ON i.id = m.image_id
                      WHERE m.file_size = ?1 AND m.quick_fp = ?2 AND i.missing_since IS NULL))",
                                         photo.fingerprint.size, photo.fingerprint.quick_fp));
    found.likely += likely ? 1 : 0;
    if (likely) found.likely_paths.insert(photo.rel);
    // A photo without any time still counts as likely, but adds to neither set of hours.
    if (!photo.taken) continue;
    found.taken.add(*photo.taken);
    if (!likely) found.taken_new.add(*photo.taken);
  }
  return found;
}

}  // namespace vorlen::import::copy
