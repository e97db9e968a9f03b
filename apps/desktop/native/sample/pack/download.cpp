/*
 * Downloads the pinned archive, unpacks it in a staging folder and moves the result into place by
 * renaming, so a half-written pack does not appear under the installed name. `download` drives
 * `in_staging`, which runs `fetch`, `unpack` and `install` in that order, and then calls
 * `recover_replaced`, which also repairs what an interrupted run left behind. Content is checked
 * at each stage: the archive against its pinned length and SHA-256, the entries against the
 * permitted names, and the unpacked photos against the manifest. `TRY` leaves a method at its
 * first error.
 */
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <set>

#include "base/hash.h"
#include "base/scope_exit.h"
#include "base/text.h"
#include "native/net/http.h"
#include "native/sample/pack/pack_root.h"

namespace vorlen::sample_ipc::pack {
namespace {

using files::Dir;
using namespace std::chrono_literals;

constexpr std::string_view installed = "1";
constexpr std::string_view staging = ".sample-staging";
constexpr std::string_view replaced = ".sample-replaced";
constexpr std::string_view archive_name = "pack.zip";
constexpr std::string_view extracted = "extracted";
constexpr std::string_view prefix = "sample-pack-v1/";
constexpr std::string_view manifest_name = "manifest.json";
// The photos and the manifest. `unpack` refuses an archive with any other number of entries.
constexpr std::uint64_t archive_entries = photo_count + 1;
constexpr std::uint64_t max_unpacked = 268'435'456;
constexpr std::uint64_t manifest_limit = 131'072;
constexpr std::size_t hash_block = 65'536;

struct Member {
  std::string name;
  std::uint64_t bytes = 0;
  std::string sha256;
};
JSON_RECORD(Member, name, bytes, sha256);

struct Manifest {
  std::uint32_t pack_version = 0;
  std::vector<Member> files;
};
JSON_RECORD(Manifest, pack_version, files);

Error zip_error(std::string_view what) {
  return {Error::Kind::zip, std::string(what)};
}

// The media type of a Content-Type header, compared exactly.
bool is_zip_type(const net::Response& head) {
  const auto found = head.headers.find("content-type");
  if (found == head.headers.end()) return false;
  const std::string& value = found->second;
  if (!std::ranges::all_of(value, [](char c) { return c >= 0x20 && c <= 0x7e; })) return false;
  // "application/zip; x=1" is cut to "application/zip" and passes, while "Application/ZIP" does
  // not. Without a semicolon `find` gives `npos`, and `substr` then keeps the whole value.
  return text::trim(std::string_view(value).substr(0, value.find(';'))) == "application/zip";
}

// Called on the first piece, before anything is written, and again on the finished answer, which
// covers a body that was empty and so had no first piece.
PackResult<void> check_head(const net::Response& head) {
  if (head.status >= 400 && head.status <= 599) {
    return fail(Error(Error::Kind::http, "status " + std::to_string(head.status), true));
  }
  if (!is_zip_type(head)) return fail(Error::mismatch("the answer is not a zip archive"));
  return {};
}

// An archive read from a file of ours.
using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

PackResult<Archive> open_archive(const files::File& file) {
  // libzip takes over the descriptor it is given and closes it with the archive. The duplicate
  // leaves `file` with its own.
  const int fd = ::dup(file.fd());
  if (fd < 0) return fail(IoError::last_os_error());
  int code = 0;
  Archive archive(zip_fdopen(fd, ZIP_RDONLY, &code), zip_discard);
  // On failure libzip has not taken the descriptor, so it is closed here.
  if (!archive) {
    ::close(fd);
    return fail(zip_error("the archive cannot be read"));
  }
  return archive;
}

struct EntryFile {
  zip_file_t* file = nullptr;
  ~EntryFile() {
    if (file != nullptr) zip_fclose(file);
  }
};

// The part of an entry's name below the pack's folder, which must be a name the pack may hold.
PackResult<std::string> file_name_of(std::string_view entry) {
  if (entry.size() < prefix.size() || !entry.starts_with(prefix)) {
    return fail(Error::mismatch("an entry lies outside the pack's folder"));
  }
  // "sample-pack-v1/manifest.json" gives "manifest.json". Since separators are refused in the
  // rest, the name cannot lead out of the folder it is created in.
  const std::string_view name = entry.substr(prefix.size());
  if (name.contains('/') || name.contains('\\') ||
      (name != manifest_name && !is_photo_name(name))) {
    return fail(Error::mismatch("an entry has a name that the pack does not hold"));
  }
  return std::string(name);
}

PackResult<void> check_kind(zip_t* zip, zip_uint64_t index, std::string_view entry) {
  if (entry.ends_with('/')) return fail(Error::mismatch("an entry is a folder"));
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) {
    return fail(zip_error("an entry cannot be read"));
  }
  // Archives made on Unix keep the file mode in the upper 16 bits. A mode of 0100644 is a regular
  // file and passes, while 0120777, a symbolic link, is refused. An entry that states no file type
  // passes too, and is written as a plain file like the others.
  const std::uint32_t mode = attributes >> 16;
  if (system == ZIP_OPSYS_UNIX && (mode & S_IFMT) != 0 && (mode & S_IFMT) != S_IFREG) {
    return fail(Error::mismatch("an entry is not a regular file"));
  }
  return {};
}

// Copies one entry, and at most one byte more than it declares, so that no entry can unpack to
// more than its share of the total that was allowed.
PackResult<void> copy_entry(zip_t* zip, zip_uint64_t index, std::uint64_t declared,
                            const files::File& out) {
  EntryFile entry{zip_fopen_index(zip, index, 0)};
  if (entry.file == nullptr) return fail(zip_error("an entry cannot be opened"));
  Bytes buffer(hash_block);
  std::uint64_t copied = 0;
  // The loop reads on when `copied` equals `declared`, because only a read of 0 proves that the
  // entry ends there. Declared as 100 bytes, an entry of 100 takes a second, empty read; one of
  // 150 leaves the loop with 150 and fails the comparison below.
  while (copied <= declared) {
    const zip_int64_t read = zip_fread(entry.file, buffer.data(), buffer.size());
    if (read < 0) return fail(zip_error("an entry cannot be unpacked"));
    if (read == 0) break;
    copied += static_cast<std::uint64_t>(read);
    TRY(out.write_all(ByteView(buffer).first(static_cast<std::size_t>(read))));
  }
  if (copied != declared) return fail(Error::mismatch("an entry is not the size it declares"));
  return {};
}

PackResult<Manifest> read_manifest(const Dir& folder) {
  // A manifest that is too long or unreadable is reported like one that does not parse; failing to
  // open it keeps its own error.
  const auto as_json = [](const auto& error) { return Error::json(error.message); };
  const files::File file = TRY(folder.open_file(manifest_name));
  const Bytes bytes = TRY(file.read_all(manifest_limit).map_error(as_json));
  return json::read<Manifest>(ByteView(bytes).text()).map_error(as_json);
}

PackResult<std::string> digest_of(const files::File& file) {
  Sha256 hash;
  Bytes block(hash_block);
  for (std::uint64_t offset = 0;;) {
    // A read may return less than a block, so the offset moves by what was really read, and only 0
    // means the end.
    const std::size_t read = TRY(file.read_at(offset, block));
    if (read == 0) return hash.hex();
    hash.update(ByteView(block).first(read));
    offset += read;
  }
}

}  // namespace

// Passes when the folder holds exactly the manifest and the photos it names, each with the stated
// size and digest. A missing, altered or additional file fails it.
PackResult<void> verify(const Dir& folder, std::uint32_t expected) {
  const Manifest manifest = TRY(read_manifest(folder));
  if (manifest.pack_version != 1 || manifest.files.size() != expected) {
    return fail(Error::mismatch("the manifest is not that of the pack"));
  }
  std::set<std::string> names;
  for (const Member& member : manifest.files) {
    // `insert` reports a name that is there already. Without that test a manifest could reach the
    // expected count by naming one photo twice.
    if (!is_photo_name(member.name) || !names.insert(member.name).second) {
      return fail(Error::mismatch("the manifest names a photo wrongly"));
    }
    const files::File photo = TRY(folder.open_file(member.name));
    // The size is compared first, so a photo of the wrong length is refused without being read
    // through.
    if (TRY(photo.metadata()).size != member.bytes || TRY(digest_of(photo)) != member.sha256) {
      return fail(Error::mismatch("a photo differs from its manifest"));
    }
  }
  // The manifest does not list itself, so it is added before the two sets are compared.
  names.insert(std::string(manifest_name));
  std::set<std::string> present;
  for (const files::DirEntry& entry : TRY(folder.list())) present.insert(entry.name);
  if (present != names) return fail(Error::mismatch("the folder holds other files"));
  return {};
}

PackResult<void> PackRoot::verify_photos(std::uint32_t expected) const {
  if (!TRY(check())) return fail(Error::mismatch("no pack is installed"));
  return verify(TRY(samples_.open_dir(installed)), expected);
}

PackResult<bool> PackRoot::reusable() const {
  if (!TRY(check())) return false;
  // Any failure to verify, even an unreadable photo, means "not reusable" and not an error, so the
  // caller can fetch the pack anew.
  return verify_photos(photo_count).has_value();
}

// Settles a replacement that stopped halfway. A folder under `replaced` is the former pack: if the
// installed one verifies, the former is deleted; if not, whatever is installed goes and the former
// takes its place again. Without such a folder there is nothing to do.
PackResult<void> PackRoot::recover_replaced(std::uint32_t expected) const {
  const std::optional<files::Metadata> found = TRY(if_found(samples_.stat(replaced)));
  if (!found) return {};
  if (!found->is_dir()) return fail(Error::unsafe("the replaced pack is not a folder"));
  if (TRY(check()) && verify_photos(expected)) return delete_child(replaced);
  TRY(delete_child(installed));
  TRY(samples_.rename(replaced, samples_, installed));
  return {};
}

PackResult<void> PackRoot::download(const Pinned& pinned, bool replace,
                                    const CancellationToken& cancel,
                                    const Progress& progress) const {
  // Before the staging folder is cleared and the installed pack is looked at, since an earlier run
  // may have stopped with the good pack still under `replaced`.
  TRY(recover_replaced(photo_count));
  TRY(delete_child(staging));
  if (TRY(check()) && !replace) return fail(Error::unsafe("a pack is installed already"));
  TRY(samples_.make_dir(staging));

  PackResult<void> outcome = in_staging(pinned, replace, cancel, progress);
  // From here on the folder is left clean, whatever happened; the first error wins.
  PackResult<void> recovered = recover_replaced(photo_count);
  // If the recovery failed, staging is kept, and the next `download` clears it after trying the
  // recovery again.
  PackResult<void> cleaned = recovered ? delete_child(staging) : PackResult<void>();
  if (!outcome) return outcome;
  if (!recovered) return recovered;
  return cleaned;
}

PackResult<void> PackRoot::in_staging(const Pinned& pinned, bool replace,
                                      const CancellationToken& cancel,
                                      const Progress& progress) const {
  const Dir folder = TRY(samples_.open_dir(staging));
  {
    // The inner block closes the archive after it is written and synced; `unpack` then opens it
    // again by name.
    const files::File archive = TRY(folder.create_new(archive_name));
    TRY(fetch(pinned, archive, cancel, progress));
    TRY(archive.sync());
  }
  TRY(unpack(folder, cancel));
  return install(replace);
}

PackResult<void> PackRoot::fetch(const Pinned& pinned, const files::File& archive,
                                 const CancellationToken& cancel, const Progress& progress) const {
  // Holds the reason why `receive` stopped the transfer, because its own answer can only say that
  // it did.
  std::optional<Error> refusal;
  std::uint64_t received = 0;
  Sha256 hash;
  // One byte more than pinned is let through, so `receive` can see for itself that the body is too
  // long. With 1000 bytes pinned, byte 1001 is refused there before it is hashed or written.
  net::Request request{
      .url = pinned.url,
      .timeout = 1800s,
      .connect_timeout = 10s,
      .idle_timeout = 30s,
      .max_body_bytes = pinned.bytes + 1,
      .follow_redirects = false,
      .cancellation = cancel,
  };
  request.receive = [&](const net::Response& head, ByteView piece) {
    const auto refuse = [&](Error error) { return (refusal = std::move(error), false); };
    if (received == 0) {
      if (auto checked = check_head(head); !checked) return refuse(checked.error());
    }
    received += piece.size();
    if (received > pinned.bytes) return refuse(Error::mismatch("the pack is too long"));
    hash.update(piece);
    if (auto written = archive.write_all(piece); !written) return refuse(written.error());
    if (progress) progress(received);
    return true;
  };

  const Result<net::Response, net::HttpError> answer = net::send(request);
  // Looked at before `answer`, which after a refusal could only tell of a broken transfer and
  // would hide the real reason.
  if (refusal) return fail(*refusal);
  if (!answer) {
    switch (answer.error()) {
      case net::HttpError::cancelled: return fail(Error::cancelled());
      case net::HttpError::too_large: return fail(Error::mismatch("the pack is too long"));
      default: return fail(Error(Error::Kind::http, "the download failed"));
    }
  }
  TRY(check_head(*answer));
  // A body that ended early is caught here; one that is too long was refused while it arrived.
  if (received != pinned.bytes || hash.hex() != pinned.sha256) {
    return fail(Error::mismatch("the pack is not the one published"));
  }
  return {};
}

PackResult<void> PackRoot::unpack(const Dir& staging_dir, const CancellationToken& cancel) const {
  const files::File archive_file = TRY(staging_dir.open_file(archive_name));
  const Archive archive = TRY(open_archive(archive_file));
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<std::uint64_t>(count) != archive_entries) {
    return fail(Error::mismatch("the archive does not hold the pack"));
  }
  TRY(staging_dir.make_dir(extracted));
  const Dir out = TRY(staging_dir.open_dir(extracted));

  // Together with the exact number of entries and the permitted names, refusing duplicates bounds
  // what can be created in the folder.
  std::set<std::string> seen;
  std::uint64_t total = 0;
  for (zip_uint64_t index = 0; index < archive_entries; ++index) {
    if (cancel.is_cancelled()) return fail(Error::cancelled());
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0 ||
        (stat.valid & ZIP_STAT_SIZE) == 0) {
      return fail(zip_error("an entry cannot be read"));
    }
    const std::string_view entry = stat.name;
    const std::string name = TRY(file_name_of(entry));
    if (!seen.insert(name).second) return fail(Error::mismatch("an entry is there twice"));
    TRY(check_kind(archive.get(), index, entry));
    // Compared by subtraction so that a huge declared size cannot overflow a sum. `total` never
    // exceeds the limit, so the difference cannot wrap: after 200,000,000 bytes an entry may
    // declare at most 68,435,456.
    if (stat.size > max_unpacked - total)
      return fail(Error::mismatch("the pack unpacks too large"));
    total += stat.size;
    const files::File file = TRY(out.create_new(name));
    TRY(copy_entry(archive.get(), index, stat.size, file));
    TRY(file.sync());
  }
  TRY(verify(out, photo_count));
  // The last chance to cancel, since `install` does not ask.
  if (cancel.is_cancelled()) return fail(Error::cancelled());
  return {};
}

PackResult<void> PackRoot::install(bool replace) const {
  const Dir staging_dir = TRY(samples_.open_dir(staging));
  if (!samples_.stat(installed)) {
    // The first installation needs one rename, with no former pack to keep.
    TRY(staging_dir.rename(extracted, samples_, installed));
    return {};
  }
  if (!replace) return fail(Error::unsafe("a pack is installed already"));
  if (!TRY(check())) return fail(Error::unsafe("the installed pack went away"));
  TRY(recover_replaced(photo_count));
  // The former pack is set aside, not deleted, so it can return if the next rename fails. If the
  // program stops between the two renames, `recover_replaced` finds it under this name and puts it
  // back.
  TRY(samples_.rename(installed, samples_, replaced));
  if (IoResult<void> moved = staging_dir.rename(extracted, samples_, installed); !moved) {
    TRY(samples_.rename(replaced, samples_, installed));
    return fail(moved.error());
  }
  return {};  // The old pack goes with the clean-up that follows.
}

}  // namespace vorlen::sample_ipc::pack
