/*
 * Places one photo from a phone in a folder under a free name and records each step in
 * phone_place_files. A new photo is poured into a temporary file, checked against the announced
 * hash, read back and then renamed without replacing anything. The row names the temporary file
 * before its content arrives and the final name before the rename, so the next call can tell from
 * row and folder how far an earlier one came. The database connection is let go around the slow
 * disk work and taken again for each group of rows.
 */
#include "import/copy/phone.h"

#include <cctype>
#include <limits>

#include "base/hash.h"
#include "catalog/store/connection_setup.h"
#include "files/digest.h"
#include "files/names.h"
#include "files/quarantine.h"

namespace vorlen::import::copy::phone {
namespace {

using Kind = PhoneCopyError::Kind;

constexpr std::size_t buffer_bytes = 1 << 20;

struct PlaceRow {
  std::string state;
  std::optional<std::string> final_name;
  std::optional<std::string> temp_name;
  std::optional<std::int64_t> temp_dev;
  std::optional<std::int64_t> temp_ino;

  // All three are needed, since identity_of reads both numbers without a check.
  bool has_temp() const { return temp_name && temp_dev && temp_ino; }
};

bool is_placed(std::string_view state) {
  return state == "published" || state == "linked";
}

// A `linked` row keeps its state and its temporary file's columns, while others lose those
// columns. Each CASE sees the state from before the update, as SQL assigns all columns at once,
// and a CASE without ELSE gives NULL.
SqlResult<void> mark_published(sqlite::Connection& db, std::string_view photo) {
  TRY(db.execute(R"(
      UPDATE phone_place_files
      SET state = CASE WHEN state = 'linked' THEN 'linked' ELSE 'published' END,
          temp_name = CASE WHEN state = 'linked' THEN temp_name END,
          temp_dev = CASE WHEN state = 'linked' THEN temp_dev END,
          temp_ino = CASE WHEN state = 'linked' THEN temp_ino END
      WHERE photo_uid = ?1)",
                 photo));
  return {};
}

// The connection for the next rows, or `database` once the library has been left.
PhoneResult<sqlite::Connection*> taken(const Rows& rows) {
  sqlite::Connection* db = rows.take();
  if (db == nullptr) return fail(PhoneCopyError(Kind::database, "the library has been left"));
  return db;
}

// Only for a row with has_temp(). The casts undo those in `publish`, which accepts no id above the
// signed range.
files::FileId identity_of(const PlaceRow& row) {
  return {static_cast<std::uint64_t>(*row.temp_dev), static_cast<std::uint64_t>(*row.temp_ino)};
}

// Whether the recorded temporary file is still there, as the very file that was made: the rename
// to the recorded name did not happen.
bool temp_still_there(const files::Dir& folder, const PlaceRow& row) {
  if (!row.has_temp()) return false;
  const auto stat = folder.stat(*row.temp_name);
  return stat && stat->is_file() && stat->id == identity_of(row);
}

// A temporary file that was verified before its rename was recorded, and is still whole.
struct Verified {
  std::string temp;
  files::FileId id;
};

// What an earlier attempt left behind.
struct Earlier {
  // At most one of the two is set. With neither, the copy starts afresh.
  std::optional<std::string> placed;
  std::optional<Verified> verified;
};

// Reads the whole file again. A failed read is passed on as an error and does not count as other
// content.
PhoneResult<bool> still_holds(const files::Dir& folder, const std::string& temp,
                              std::string_view expected) {
  Bytes buffer(buffer_bytes, 0);
  return TRY(files::readback(folder, temp, buffer)).digest.hash == expected;
}

// What an earlier attempt left: a placement to confirm, a verified temporary file to go on with
// from its rename, or a temporary file to take away.
PhoneResult<Earlier> recover(const Rows& rows, const files::Dir& folder, std::string_view shoot,
                             std::string_view photo, std::string_view expected) {
  const auto row = TRY(TRY(taken(rows))
                           ->optional<PlaceRow>(R"(
      SELECT state, final_name, temp_name, temp_dev, temp_ino FROM phone_place_files
      WHERE photo_uid = ?1)",
                                                photo));
  if (!row) return Earlier();
  // The connection must be taken anew after this, as hashing a file can take long and the library
  // may be left meanwhile.
  rows.let_go();
  // The rename to the recorded name never happened while the temporary file still stands.
  const bool is_before_rename = !is_placed(row->state) && temp_still_there(folder, *row);
  if (row->final_name) {
    const auto found = TRY(hash_at(folder, *row->final_name));
    // A photo recorded as placed that has since gone is reported, not quietly copied again.
    if (!found && is_placed(row->state)) {
      return fail(PhoneCopyError(Kind::placed_mismatch, "the placed photo has gone"));
    }
    // Another file may hold the name that a crash recorded before its rename.
    if (found && *found != expected && !is_before_rename) {
      return fail(PhoneCopyError(Kind::placed_mismatch, "the placed photo has changed"));
    }
    // The rename went through, or the same photo was there already, and only the record may be
    // behind.
    if (found == expected && (row->state == "publishing" || is_placed(row->state))) {
      // A temporary file that stands beside the photo found there is not needed any more.
      if (is_before_rename) {
        TRY(clean_temp(folder, shoot, *row->temp_name, *row->temp_dev, *row->temp_ino));
      }
      // The earlier attempt may have stopped between its rename and this flush, so the folder is
      // flushed before the row says `published`.
      TRY(folder.sync());
      TRY(mark_published(*TRY(taken(rows)), photo));
      return Earlier{row->final_name, {}};
    }
  }
  // Everything but the rename was done, so the download need not be repeated if the content still
  // matches.
  if (row->state == "publishing" && is_before_rename &&
      TRY(still_holds(folder, *row->temp_name, expected))) {
    return Earlier{{}, Verified{*row->temp_name, identity_of(*row)}};
  }
  // What is left cannot be used. If it cannot be removed, the error ends the attempt while the row
  // still names the file.
  if (row->has_temp())
    TRY(clean_temp(folder, shoot, *row->temp_name, *row->temp_dev, *row->temp_ino));
  return Earlier();
}

struct Copied {
  std::uint64_t size = 0;
  std::string hash;
};

// Reads until the body gives 0 bytes, hashing the same chunks that it writes. The file is flushed
// before the hash is returned.
PhoneResult<Copied> pour(const files::File& temp, const Body& body,
                         std::span<std::uint8_t> buffer) {
  Blake3 hasher;
  Copied copied;
  for (;;) {
    const std::size_t read = TRY(body(buffer));
    if (read == 0) break;
    copied.size += read;
    // Checked before the write, so the file never grows past the limit, even if the body never
    // ends.
    if (copied.size > max_photo_bytes) {
      return fail(PhoneCopyError(Kind::too_large, "the photo is larger than 256 MiB"));
    }
    const ByteView chunk(buffer.data(), read);
    hasher.update(chunk);
    TRY(temp.write_all(chunk));
  }
  TRY(temp.sync());
  copied.hash = hasher.hex();
  return copied;
}

// Writes, verifies and reads back the temporary file.
PhoneResult<void> fill(const files::Dir& folder, const files::File& temp, std::string_view name,
                       std::string_view expected, const Body& body,
                       std::span<std::uint8_t> buffer) {
  const Copied copied = TRY(pour(temp, body, buffer));
  // An empty download is refused whatever hash was announced.
  if (copied.size == 0 || copied.hash != expected) {
    return fail(PhoneCopyError(Kind::content_mismatch, "the download is not the announced photo"));
  }
  // The first check covers the bytes received, this one the bytes that the file gives back.
  const files::Readback back = TRY(files::readback(folder, name, buffer));
  if (back.digest.size != copied.size || back.digest.hash != expected) {
    return fail(PhoneCopyError(Kind::content_mismatch, "the written photo reads back otherwise"));
  }
  return {};
}

SqlResult<void> forget_temp(sqlite::Connection& db, std::string_view photo) {
  TRY(db.execute(R"(
      UPDATE phone_place_files SET temp_name = NULL, temp_dev = NULL, temp_ino = NULL
      WHERE photo_uid = ?1)",
                 photo));
  return {};
}

// Tries the name itself and then numbered ones: if another photo holds IMG.HEIC, the next is
// IMG_1.HEIC. Each candidate is recorded before its rename, so the row names the latest one tried.
// The temporary file must be complete and verified by now.
PhoneResult<std::string> give_name(const Rows& rows, const files::Dir& folder,
                                   std::string_view shoot, std::string_view photo,
                                   std::string_view name, std::string_view expected,
                                   const std::string& temp, files::FileId id) {
  for (int number = 0; number < max_names; ++number) {
    const std::string candidate = TRY(collision_name(name, number));
    // On the disk before the rename, so that a file under the name is never one nobody knows of.
    sqlite::Connection& db = *TRY(taken(rows));
    TRY(catalog::write_durably(db, [&]() -> SqlResult<void> {
      TRY(db.execute(
          "UPDATE phone_place_files SET state = 'publishing', final_name = ?2 WHERE photo_uid = ?1",
          photo, candidate));
      return {};
    }));
    rows.let_go();
    const auto renamed = folder.rename_noreplace(temp, folder, candidate);
    if (renamed) {
      // The rename has to be on the disk before the row may say `published`. The photo is then
      // read once more under its final name.
      TRY(folder.sync());
      if (TRY(hash_at(folder, candidate)) != expected) {
        return fail(PhoneCopyError(Kind::placed_mismatch, "the placed photo reads otherwise"));
      }
      TRY(mark_published(*TRY(taken(rows)), photo));
      return candidate;
    }
    // Only a taken name leads to the next candidate. After another error the row stays in
    // `publishing` with its temporary file, from which `recover` can go on.
    if (renamed.error().kind != IoErrorKind::already_exists) return fail(renamed.error());
    if (TRY(hash_at(folder, candidate)) == expected) {
      // The very photo is there already: keep it, and no second copy.
      TRY(clean_temp(folder, shoot, temp, static_cast<std::int64_t>(id.device),
                     static_cast<std::int64_t>(id.inode)));
      TRY(folder.sync());
      TRY(mark_published(*TRY(taken(rows)), photo));
      return candidate;
    }
  }
  return fail(PhoneCopyError(Kind::bad_name, "no free name for the photo"));
}

}  // namespace

// Ends at once. With it `publish` can finish an earlier attempt but not begin a new one, since
// `fill` refuses an empty download.
Body empty_body() {
  return [](std::span<std::uint8_t>) -> IoResult<std::size_t> { return std::size_t{0}; };
}

// Returns the name under which the photo stands, which may carry a number. Calling it again for a
// photo already placed confirms the file and returns the recorded name.
PhoneResult<std::string> publish(const Rows& rows, const files::Dir& folder, std::string_view shoot,
                                 std::string_view photo, std::string_view name,
                                 std::string_view expected_hash, const Body& body) {
  const Earlier earlier = TRY(recover(rows, folder, shoot, photo, expected_hash));
  if (earlier.placed) return *earlier.placed;
  if (const std::optional<Verified>& verified = earlier.verified) {
    return give_name(rows, folder, shoot, photo, name, expected_hash, verified->temp, verified->id);
  }

  // Starts the row over. `recover` has dealt with any recorded temporary file by now, so its
  // columns can be cleared.
  TRY(TRY(taken(rows))
          ->execute(R"(
      INSERT INTO phone_place_files (photo_uid, state) VALUES (?1, 'pending')
      ON CONFLICT (photo_uid) DO UPDATE SET state = 'pending', final_name = NULL,
        temp_name = NULL, temp_dev = NULL, temp_ino = NULL)",
                    photo));
  rows.let_go();
  const std::string temp = files::temp_name(tag(shoot));
  const files::File file = TRY(folder.create_new(temp, 0666));
  const auto info = file.metadata();
  // The ids are stored as signed 64-bit integers, so 2^63 - 1 is the largest that fits.
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!info || info->id.device > limit || info->id.inode > limit) {
    return fail(PhoneCopyError(Kind::temp_unsafe, "the temporary file has no usable identity"));
  }
  const files::FileId id = info->id;
  const auto device = static_cast<std::int64_t>(id.device);
  const auto inode = static_cast<std::int64_t>(id.inode);
  sqlite::Connection* db = rows.take();
  if (db == nullptr) {
    // Nobody will know of it: it goes now.
    (void)clean_temp(folder, shoot, temp, device, inode);
    return fail(PhoneCopyError(Kind::database, "the library has been left"));
  }
  // Recorded before the first byte is written, so that after a crash during the download `recover`
  // can find the file and remove it.
  TRY(db->execute(R"(
      UPDATE phone_place_files SET temp_name = ?2, temp_dev = ?3, temp_ino = ?4
      WHERE photo_uid = ?1)",
                  photo, temp, device, inode));
  rows.let_go();

  Bytes buffer(buffer_bytes, 0);
  // The file goes first and its record after. If the removal fails, that error is returned and the
  // row still names the file. Otherwise the caller gets the reason why the download was refused.
  if (auto filled = fill(folder, file, temp, expected_hash, body, buffer); !filled) {
    TRY(clean_temp(folder, shoot, temp, device, inode));
    TRY(forget_temp(*TRY(taken(rows)), photo));
    return fail(filled.error());
  }
  return give_name(rows, folder, shoot, photo, name, expected_hash, temp, id);
}

// For a caller that holds one connection throughout. `take` hands out the same one each time, so
// it must outlive the call.
PhoneResult<std::string> publish(sqlite::Connection& db, const files::Dir& folder,
                                 std::string_view shoot, std::string_view photo,
                                 std::string_view name, std::string_view expected_hash,
                                 const Body& body) {
  return publish(Rows{.take = [&db] { return &db; }}, folder, shoot, photo, name, expected_hash,
                 body);
}

// A missing file gives an empty optional, which equals no hash, while a link or anything else that
// is not a regular file is an error. Callers can thus tell a free name from one they cannot read.
PhoneResult<std::optional<std::string>> hash_at(const files::Dir& folder, std::string_view name) {
  auto file = folder.open_file(name, files::Links::refuse);
  if (!file) {
    if (file.error().kind == IoErrorKind::not_found) return std::optional<std::string>();
    return fail(file.error());
  }
  const auto info = TRY(file->metadata());
  if (!info.is_file()) return fail(IoError{IoErrorKind::other, "not a regular file"});
  Bytes buffer(buffer_bytes, 0);
  return std::optional(TRY(files::digest(*file, buffer)).hash);
}

// Removes the file by name and identity together. A negative number is refused first, because the
// cast would turn -1 into 2^64 - 1.
PhoneResult<void> clean_temp(const files::Dir& folder, std::string_view shoot,
                             std::string_view temp_name, std::int64_t device, std::int64_t inode) {
  if (device < 0 || inode < 0) {
    return fail(PhoneCopyError(Kind::temp_unsafe, "the temporary file has no usable identity"));
  }
  const files::Quarantine quarantine = TRY(files::Quarantine::open(folder, tag(shoot)));
  const files::TempRemoval removal = quarantine.remove_temp(
      folder, temp_name,
      files::FileId{static_cast<std::uint64_t>(device), static_cast<std::uint64_t>(inode)});
  if (!files::is_cleared(removal)) {
    return fail(PhoneCopyError(Kind::temp_unsafe, "a temporary file could not be removed safely"));
  }
  return {};
}

// Number 0 gives the name itself, and others go before the last dot: "a.b.jpg" with 2 becomes
// "a.b_2.jpg". A name without a dot is usable only as it is. The limit of 255 counts bytes and
// holds for the result too, so a name of 254 bytes passes with 0 and fails with 1.
PhoneResult<std::string> collision_name(std::string_view name, int number) {
  const auto bad = [] { return fail(PhoneCopyError(Kind::bad_name, "unusable photo name")); };
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return bad();
  for (const char c : name) {
    // Compared as unsigned, or the bytes of UTF-8 letters from 0x80 up could be negative and fall
    // below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/' || c == ':' || c == '\\') return bad();
  }
  // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const auto next = static_cast<unsigned char>(name[i + 1]);
    if (lead == 0xc2 && next >= 0x80 && next <= 0x9f) return bad();
  }
  if (number == 0) return std::string(name);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return bad();
  std::string candidate = std::string(name.substr(0, dot)) + "_" + std::to_string(number) + "." +
                          std::string(name.substr(dot + 1));
  if (candidate.size() >= 256) return bad();
  return candidate;
}

// Keeps the first 12 hexadecimal digits and drops the rest: "3f2a-91bc" gives "3f2a91bc". The
// temporary name and the quarantine both use it, so they agree for one shoot. Without such digits
// it is empty.
std::string tag(std::string_view shoot) {
  std::string digits;
  for (const char c : shoot) {
    if (digits.size() == 12) break;
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  return digits;
}

}  // namespace vorlen::import::copy::phone
