/*
 * Fills a catalog through SQL alone, and can then give its rows real files. generate_catalog()
 * plans every file in a temporary table and copies that plan into the lasting tables. The two
 * writers run afterwards: they read the paths back, write a short text for each image and replace
 * the made-up size and fingerprint with those of the text. The rows follow from arithmetic on the
 * photo's number, so no random state is involved.
 */
#include "testing/large_catalog.h"

#include <fmt/core.h>

#include <filesystem>
#include <fstream>

#include "files/digest.h"
#include "testing/must.h"

namespace vorlen::testing {
namespace {

// Three frames a second apart, then a pause; one shoot a day.
constexpr std::string_view plan_files = R"(
    CREATE TEMP TABLE generated AS
    WITH RECURSIVE numbers (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM numbers WHERE n < {0}),
    photos AS (SELECT n, (n - 1) / {1} AS shoot, (n - 1) % {1} AS frame FROM numbers),
    files AS (SELECT n AS id, n, shoot, frame, iif(n % 5 < 3, 'CR3', 'JPG') AS extension,
                     iif(n % 5 = 0, {0} + n / 5, NULL) AS partner FROM photos
              UNION ALL
              SELECT {0} + n / 5, n, shoot, frame, 'JPG', n FROM photos WHERE n % 5 = 0)
    SELECT id, n, shoot, partner, extension, printf('IMG_%06d.%s', n, extension) AS filename,
           iif(n % 997 = 0, NULL, 1500000000 + shoot * 86400 + frame / 3 * 20 + frame % 3) AS taken
    FROM files)";

// With 100 photos, number 5 becomes file 5, a CR3 whose partner is 101, and file 101, a JPG whose
// partner is 5. The root with the highest id is the one generate_catalog() has just added. Shoot
// numbers start at 0 and their ids at 1. The remainder by 9 decides the culling: photo 12 gets 3,
// photo 13 gets 0.
constexpr std::string_view insert_rows = R"(
    INSERT INTO cameras (id, make, model)
    VALUES (1, 'Canon', 'Canon EOS R5'), (2, 'NIKON', 'Z 8'), (3, 'SONY', 'ILCE-7M4');
    INSERT INTO lenses (id, model) VALUES (1, '24-70mm F2.8'), (2, '70-200mm F2.8'), (3, '50mm F1.4');
    INSERT INTO shoots (id, uid, name, color)
    SELECT DISTINCT shoot + 1, printf('00000000-0000-7000-9000-%012d', shoot),
           printf('Shoot %d', shoot), 'gray' FROM generated;
    INSERT INTO images (id, uid, root_id, rel_path, path_key, path_key_state, filename, file_type,
                        capture_ts, cull, cull_effective, pair_image_id)
    SELECT id, printf('00000000-0000-7000-8000-%012d', id), (SELECT max(id) FROM roots),
           printf('/%04d/%s', shoot, filename), printf('/%04d/%s', shoot, filename), 'keyed',
           filename, iif(extension = 'JPG', 'developed', 'raw'), taken,
           iif(n % 9 < 4, n % 9, 0), iif(n % 9 < 4, n % 9, 0), partner FROM generated;
    INSERT INTO images_fts (rowid, filename, tags, description)
    SELECT id, filename, '', '' FROM generated;
    INSERT INTO image_meta (image_id, capture_ts, exif_capture_ts, exif_probed, file_size, width,
                            height, camera_id, lens_id, iso, focal_length, aperture, shutter,
                            quick_fp)
    SELECT id, taken, taken, 1, 20000000 + id, 6000, 4000, shoot % 3 + 1, n / 100 % 3 + 1, 400, 50,
           2.8, '1/250', printf('%d:%064d', 20000000 + id, id) FROM generated;
    INSERT INTO shoot_membership_batch SELECT id FROM shoots;
    INSERT INTO shoot_images (shoot_id, image_id) SELECT shoot + 1, id FROM generated;
    DELETE FROM shoot_membership_batch;
    DROP TABLE generated;)";

}  // namespace

void generate_catalog(sqlite::Connection& db, std::int64_t photos, const Path& root,
                      std::int64_t per_shoot) {
  sqlite::Transaction transaction = must(db.begin_immediate());
  must(db.execute("INSERT INTO roots (uid, kind, path) VALUES ('generated', 'import', ?1)",
                  root.native()));
  // Of the two scripts, the plan alone has placeholders: {0} is the number of photos, {1} the
  // photos in a shoot. A temporary table belongs to its connection, so the inserts have to use the
  // same one.
  must(db.execute_batch(fmt::format(plan_files, photos, per_shoot)));
  must(db.execute_batch(insert_rows));
  must(transaction.commit());
  // SQLite refuses a checkpoint inside a write transaction, so it follows the commit. It moves the
  // log into the database file and empties the log.
  must(db.execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
}

namespace {

struct File {
  std::int64_t id = 0;
  std::string root;
  std::string rel_path;
};

void write_originals(sqlite::Connection& db, const std::vector<File>& files) {
  for (const File& file : files) {
    const std::string text = fmt::format("original {} at {}\n", file.id, file.rel_path);
    // The stored path starts with a slash, and joining an absolute path would throw the root away.
    const Path path = Path(file.root) / std::string_view(file.rel_path).substr(1);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    must(db.execute("UPDATE image_meta SET file_size = ?2, quick_fp = ?3 WHERE image_id = ?1",
                    file.id, static_cast<std::int64_t>(text.size()),
                    files::quick_fp_of(text.size(), text)));
  }
}

}  // namespace

void write_generated_originals(sqlite::Connection& db, const Path& root) {
  sqlite::Transaction transaction = must(db.begin_immediate());
  write_originals(
      db, must(db.all<File>("SELECT id, ?1, rel_path FROM images ORDER BY id", root.native())));
  must(transaction.commit());
}

// Takes row ids, which are one more than the number generated_shoot_uid() counts by: id 8 has the
// uid that ends in 7.
void write_generated_originals_of(sqlite::Connection& db,
                                  const std::vector<std::int64_t>& shoot_ids) {
  sqlite::Transaction transaction = must(db.begin_immediate());
  for (const std::int64_t shoot : shoot_ids) {
    write_originals(db, must(db.all<File>(R"(
        SELECT i.id, r.path, i.rel_path FROM shoot_images s
        JOIN images i ON i.id = s.image_id JOIN roots r ON r.id = i.root_id
        WHERE s.shoot_id = ?1 ORDER BY i.id)",
                                          shoot)));
  }
  must(transaction.commit());
}

// Has to match the printf pattern that insert_rows uses for shoots.
std::string generated_shoot_uid(std::int64_t number) {
  return fmt::format("00000000-0000-7000-9000-{:012}", number);
}

}  // namespace vorlen::testing
