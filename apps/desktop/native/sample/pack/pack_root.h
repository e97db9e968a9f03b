#pragma once

#include <functional>

#include "base/cancellation.h"
#include "base/json/record.h"
#include "files/dir.h"

// The folder `samples` in the application's data folder, where the one installed pack lives, and
// the only code that creates, renames or deletes anything in it. It works through an open handle
// and single names, never follows a link, and touches no tree whose shape it does not know.
//
//   1/                  the installed pack: manifest.json and the photos
//   .sample-staging/    one download: pack.zip, then extracted/
//   .sample-replaced/   the previous pack while a new one takes its place
//   owner.json          the libraries that use the pack (.owner-next while it is written)
//   remove-pending      a removal that began and has not finished
namespace vorlen::sample_ipc::pack {

inline constexpr std::uint32_t photo_count = 76;

struct Error {
  enum class Kind { unsafe, cancelled, mismatch, io, http, zip, json };

  Kind kind;
  std::string message;
  bool http_status = false;  // An HTTP error status rather than a failed exchange.

  static Error unsafe(std::string message) { return {Kind::unsafe, std::move(message)}; }
  static Error mismatch(std::string message) { return {Kind::mismatch, std::move(message)}; }
  static Error cancelled() { return {Kind::cancelled, "cancelled"}; }
  static Error json(std::string message) { return {Kind::json, std::move(message)}; }
  Error(Kind kind, std::string message, bool http_status = false)
      : kind(kind), message(std::move(message)), http_status(http_status) {}
  Error(const IoError& error) : kind(Kind::io), message(error.message) {}
};

template <class T>
using PackResult = Result<T, Error>;

// A library that uses the installed pack.
struct Owner {
  std::string catalog;  // The path of its catalog file.
  std::optional<std::string> root_uid;

  bool operator==(const Owner&) const = default;
};
JSON_RECORD_WITH(Owner, strict, catalog, root_uid);

using Owners = std::vector<Owner>;

// What the published pack must be, as the build pins it.
struct Pinned {
  std::string url;
  std::uint64_t bytes = 0;
  std::string sha256;  // Lower-case hex.
};

// Told the bytes received so far, after each piece has been hashed and written.
using Progress = std::function<void(std::uint64_t received)>;

class PackRoot {
 public:
  // Opens `samples`, creating it and the data folder when missing, unless they would lie in the
  // protected library.
  static PackResult<PackRoot> open(const Path& data_folder);

  // The canonical path of the installed pack, under which every library knows the sample root.
  const Path& root() const { return root_; }

  // Whether a pack is installed with a sound shape; an error for any shape it should not have.
  PackResult<bool> check() const;
  // Deletes a folder of `samples` whose shape is sound. A missing one is no error.
  PackResult<void> delete_child(std::string_view name) const;
  PackResult<void> remove() const;

  bool removal_pending() const;
  // Writes the removal marker, or with `clear` deletes it.
  PackResult<void> tombstone(bool clear) const;

  PackResult<Owners> owners() const;
  PackResult<bool> has_owners() const;
  // Records the library as an owner; writes nothing when it is already recorded so.
  PackResult<void> claim_owner(const Path& catalog, std::optional<std::string> root_uid) const;
  // Answers whether other libraries still own the pack.
  PackResult<bool> release_owner(const Path& catalog) const;
  PackResult<void> set_owners(const Owners& owners) const;

  // Fetches, checks and installs the pack, in place of the installed one only with `replace`.
  // The folder is left clean whatever happens.
  PackResult<void> download(const Pinned& pinned, bool replace, const CancellationToken& cancel,
                            const Progress& progress) const;
  // Settles a replacement that was interrupted: keeps the new pack if it is complete, else
  // brings back the old one.
  PackResult<void> recover_replaced(std::uint32_t expected) const;
  // Whether the installed photos are exactly those of its manifest.
  PackResult<void> verify_photos(std::uint32_t expected) const;
  PackResult<bool> reusable() const;

 private:
  PackRoot(Path root, files::Dir samples) : root_(std::move(root)), samples_(std::move(samples)) {}

  PackResult<void> fetch(const Pinned& pinned, const files::File& archive,
                         const CancellationToken& cancel, const Progress& progress) const;
  PackResult<void> unpack(const files::Dir& staging, const CancellationToken& cancel) const;
  PackResult<void> install(bool replace) const;
  PackResult<void> in_staging(const Pinned& pinned, bool replace, const CancellationToken& cancel,
                              const Progress& progress) const;

  Path root_;
  files::Dir samples_;
};

// Checks that a tree holds only folders and regular files, at most five levels of folders and
// `budget` entries in all, which it counts down.
PackResult<void> checked_tree(const files::Dir& folder, std::uint8_t depth, std::uint64_t& budget);

// Whether `folder` holds exactly its manifest and the photos that it names, byte for byte.
PackResult<void> verify(const files::Dir& folder, std::uint32_t expected);

// A photo's name in the pack: "VRN_….jpg", in one component.
bool is_photo_name(std::string_view name);

}  // namespace vorlen::sample_ipc::pack
