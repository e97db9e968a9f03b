#include "native/updates/updater.h"

#include "base/json/record.h"
#include "base/text.h"
#include "files/dir.h"
#include "files/replace_file.h"
#include "native/net/http.h"
#include "native/updates/minisign.h"

namespace vorlen::updater {
namespace {

struct PlatformRelease {
  std::string url;
  std::string signature;
};
JSON_RECORD(PlatformRelease, url, signature);

struct Manifest {
  std::string version;
  std::map<std::string, PlatformRelease> platforms;
};
JSON_RECORD(Manifest, version, platforms);

constexpr std::uint64_t max_manifest_bytes = 1 << 20;
constexpr std::uint64_t max_release_bytes = 1ULL << 30;

UpdaterError failed(Failure failure) {
  return {failure};
}

Result<Bytes, UpdaterError> get(const std::string& url, std::chrono::seconds timeout,
                                std::uint64_t limit) {
  auto response = net::send({.url = url, .timeout = timeout, .max_body_bytes = limit});
  if (!response || !response->is_success()) return fail(failed(Failure::network));
  return std::move(response->body);
}

bool is_program(ByteView bytes) {
  return bytes.starts_with(ByteView("\x7f"
                                    "ELF")) ||
         bytes.starts_with(ByteView("#!"));
}

// The trusted comment that a release is signed with: "vorlen VERSION PLATFORM". The manifest is not
// signed, so a release is taken only when its signature names the version and platform that the
// manifest claims, and that version is newer than the running build.
bool signed_for(const Update& update, std::string_view signature_text) {
  const std::optional<minisign::Signature> signature = minisign::decode_signature(signature_text);
  if (!signature) return false;
  const std::vector<std::string_view> words = text::split(signature->trusted_comment, ' ');
  if (words.size() != 3 || words[0] != "vorlen" || words[2] != platform_key()) return false;
  const std::optional<Version> named = Version::parse(words[1]);
  const std::optional<Version> offered = Version::parse(update.version);
  const std::optional<Version> running = Version::parse(update.current_version);
  return named && offered && running && release_order(*named, *offered) == 0 &&
         release_order(*named, *running) > 0;
}

// Whether `bytes` are the key's and signed for this update.
bool is_signed(const Update& update, ByteView bytes, std::string_view key) {
  return minisign::verify(bytes, update.signature, key) && signed_for(update, update.signature);
}

Result<void, UpdaterError> io_failure(const IoError& error) {
  return fail(UpdaterError{Failure::io, error});
}

}  // namespace

std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux";
#endif
}

Result<std::optional<Update>, UpdaterError> Updater::check(const Version& running) const {
  const Bytes text = TRY(get(endpoint, timeout, max_manifest_bytes));
  const auto manifest = json::read<Manifest>(ByteView(text).text());
  if (!manifest) return fail(failed(Failure::manifest));
  const std::optional<Version> offered = Version::parse(manifest->version);
  if (!offered) return fail(failed(Failure::manifest));
  if (release_order(*offered, running) <= 0) return std::optional<Update>();
  const auto release = manifest->platforms.find(std::string(platform_key()));
  if (release == manifest->platforms.end() || !net::Url::parse(release->second.url))
    return fail(failed(Failure::manifest));
  return std::optional(Update{.current_version = "",
                              .version = manifest->version,
                              .url = release->second.url,
                              .signature = release->second.signature});
}

Result<Bytes, UpdaterError> Updater::download(const Update& update) const {
  Bytes bytes = TRY(get(update.url, update.timeout, max_release_bytes));
  if (!is_signed(update, bytes, public_key)) return fail(failed(Failure::signature));
  return bytes;
}

Result<void, UpdaterError> Updater::install(const Update& update, ByteView bytes,
                                            const Path& target) const {
  if (!is_signed(update, bytes, public_key)) return fail(failed(Failure::signature));
  if (!is_program(bytes)) return fail(failed(Failure::invalid_archive));
  const IoResult<files::Dir> folder = files::Dir::open(target.parent_path());
  if (!folder) return io_failure(folder.error());
  // What an install that was cut short left beside the program is as large as the program.
  (void)files::remove_stale_temp_files(*folder);
  IoResult<files::TempFile> staged = files::TempFile::create(*folder, 0755);
  if (!staged) return io_failure(staged.error());
  if (auto written = staged->write_all(bytes); !written) return io_failure(written.error());
  if (auto synced = staged->sync(); !synced) return io_failure(synced.error());
  // The running program keeps its old file open; the new one takes its name in one step.
  if (auto renamed = std::move(*staged).publish_as(target.filename().native()); !renamed)
    return io_failure(renamed.error());
  if (auto synced = folder->sync(); !synced) return io_failure(synced.error());
  return {};
}

}  // namespace vorlen::updater
