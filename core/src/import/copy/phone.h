#pragma once

#include <functional>
#include <span>
#include <string>

#include "base/io_error.h"
#include "base/result.h"
#include "base/sqlite/connection.h"
#include "files/dir.h"

// Placing a photo that the phone took into a folder of the library, with the care of a copy from
// a card: hidden while it arrives, verified against the hash that the cloud announced, named by a
// rename that replaces nothing, and recorded before every step so that an interrupted placement is
// finished or begun again, never doubled.
namespace vorlen::import::copy::phone {

struct PhoneCopyError {
  enum class Kind {
    database,
    io,
    content_mismatch,  // The bytes are not the photo that was announced.
    temp_unsafe,       // A temporary file could not be shown to be ours.
    placed_mismatch,   // The placed file has gone or changed.
    too_large,
    bad_name,
  };

  Kind kind;
  std::string message;

  PhoneCopyError(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}
  PhoneCopyError(const sqlite::Error& error) : PhoneCopyError(Kind::database, error.message) {}
  PhoneCopyError(const IoError& error) : PhoneCopyError(Kind::io, error.message) {}
};

template <class T>
using PhoneResult = Result<T, PhoneCopyError>;

inline constexpr std::uint64_t max_photo_bytes = 268'435'456;
inline constexpr int max_names = 10'000;

// Fills the buffer's beginning and answers how much it filled; 0 at the end.
using Body = std::function<IoResult<std::size_t>(std::span<std::uint8_t>)>;
// Can only finish or confirm a placement that was begun before.
Body empty_body();

// The connection that a placement records its steps with, taken for each step's rows and let go
// before each look or write at the folder and the download, so that a folder or a download that
// waits keeps no connection of the library. `take` answers none once the library has been left: the
// placement then stops with nothing more recorded, as after a kill, and the next one goes on.
struct Rows {
  std::function<sqlite::Connection*()> take;
  std::function<void()> let_go = [] {};
};

// Places the photo and answers its name in `folder`. The connection is taken when it answers.
PhoneResult<std::string> publish(const Rows& rows, const files::Dir& folder, std::string_view shoot,
                                 std::string_view photo, std::string_view name,
                                 std::string_view expected_hash, const Body& body);
// The same over a connection kept throughout.
PhoneResult<std::string> publish(sqlite::Connection& db, const files::Dir& folder,
                                 std::string_view shoot, std::string_view photo,
                                 std::string_view name, std::string_view expected_hash,
                                 const Body& body);

// The BLAKE3 of the regular file under `name`, or none when there is no file.
PhoneResult<std::optional<std::string>> hash_at(const files::Dir& folder, std::string_view name);

PhoneResult<void> clean_temp(const files::Dir& folder, std::string_view shoot,
                             std::string_view temp_name, std::int64_t device, std::int64_t inode);

// "IMG_1.HEIC" for 0, "IMG_1_3.HEIC" for 3.
PhoneResult<std::string> collision_name(std::string_view name, int number);

// The first 12 hex digits of the shoot's uid, which mark its temporary files.
std::string tag(std::string_view shoot);

}  // namespace vorlen::import::copy::phone
