/*
 * Checks, hashes, stores and reloads the manifest of a job. Hashing and storing both go through
 * text_of, which refuses a manifest that fails is_valid, so the plan hash is the hash of exactly
 * the bytes in the file. Storing writes a temporary file and publishes it under the uid's name;
 * loading takes the uid and the hash and accepts nothing that differs from either.
 */
#include "handoff/writer/manifest.h"

#include <set>

#include "base/hash.h"
#include "base/text.h"
#include "files/replace_file.h"

namespace vorlen::handoff {
namespace {

constexpr std::uint64_t max_manifest_bytes = 512 << 20;

// Checks one output against the job's target and its own kind. Lightroom XMP takes only sidecars
// beside a proprietary raw that has a source.
bool suits_target(const WriterOutput& output, WriterTarget target) {
  const OutputKind kind = output.plan.kind;
  const bool is_rendition = kind == OutputKind::rendition;
  const bool needs_xmp = kind != OutputKind::copy && !is_rendition;
  if (target == WriterTarget::lightroom_xmp &&
      (kind != OutputKind::sidecar || !output.plan.beside_folder || !output.source ||
       output.source_kind != FileKind::proprietary_raw)) {
    return false;
  }
  // The equalities bind in both directions: renditions occur only in preset jobs and preset jobs
  // hold nothing else, a preset is present just for a rendition, and a source just when the plan
  // names a source file.
  return is_rendition == (target == WriterTarget::preset) &&
         is_rendition == output.preset.has_value() &&
         output.source.has_value() == output.plan.source_file.has_value() &&
         (!needs_xmp || output.generated_xmp || output.source_xmp);
}

bool is_valid(const WriterOutput& output, const WriterGroup& group, WriterTarget target) {
  const auto& prepared = group.prepared_catalog_fields;
  return !output.plan.name.empty() && !output.destination_token.empty() &&
         turned(preview::Orientation::upright, output.rotation.value_or(0)) &&
         (!prepared || prepared->rotation == output.rotation) && suits_target(output, target);
}

bool is_valid(const JobManifest& manifest) {
  if (manifest.uid.empty() || manifest.uid.size() > 128 || manifest.catalog_revision < 0)
    return false;
  std::set<std::int64_t> photos;
  // Starting at -1 lets the first number be 0 but not negative.
  std::int64_t last_seq = -1;
  for (const WriterGroup& group : manifest.groups) {
    if (group.photo_id < 1 || !photos.insert(group.photo_id).second) return false;
    // A planned group must have outputs, and a group with any other disposition must have none.
    if (std::holds_alternative<Planned>(group.disposition) == group.outputs.empty()) return false;
    for (const WriterOutput& output : group.outputs) {
      // Numbers rise strictly across the whole job and not just within a group: 4, 7, 9 passes,
      // while 4, 7, 7 fails at the second 7. Gaps are allowed.
      if (output.seq <= std::exchange(last_seq, output.seq)) return false;
      if (!is_valid(output, group, manifest.target)) return false;
    }
  }
  return !photos.empty();
}

WriterResult<std::string> text_of(const JobManifest& manifest) {
  if (!is_valid(manifest)) return fail(WriterFault::invalid_manifest);
  return json::write(manifest);
}

WriterResult<std::string> manifest_name(std::string_view uid) {
  // Without dots or separators in the uid, the name cannot lead out of the manifest's folder.
  const auto is_allowed = [](char c) { return text::is_alnum(c) || c == '-' || c == '_'; };
  if (uid.empty() || uid.size() > 128 || !std::ranges::all_of(uid, is_allowed)) {
    return fail(WriterFault::invalid_manifest);
  }
  return std::string(uid) + ".json";
}

WriterResult<Bytes> read_with_hash(const files::Dir& dir, const std::string& name,
                                   std::string_view plan_hash) {
  const files::Metadata stored = TRY(dir.stat(name));
  // The size is checked before the read, so an oversized file is refused without being loaded.
  if (!stored.is_file() || stored.size > max_manifest_bytes)
    return fail(WriterFault::manifest_changed);
  Bytes contents = TRY(TRY(dir.open_file(name)).read_all(max_manifest_bytes));
  if (blake3_hex(contents) != plan_hash) return fail(WriterFault::manifest_changed);
  return contents;
}

}  // namespace

std::string_view ledger_word(WriterTarget target) {
  // The enumerator's value is the index, so the words must keep the order of WriterTarget.
  constexpr std::array words = {"lightroom_xmp", "package", "selects", "preset"};
  return words.at(std::to_underlying(target));
}

Rotation stored_rotation(std::uint16_t degrees) {
  return degrees != 0 ? Rotation(degrees) : std::nullopt;
}

bool PreparedCatalogFields::matches(const Photo& photo,
                                    const std::vector<std::string>& current_tags) const {
  return keep_raw == photo.keep_raw && tags == current_tags &&
         rotation.value_or(0) == photo.rotation;
}

WriterResult<std::string> JobManifest::hash() const {
  return blake3_hex(TRY(text_of(*this)));
}

Tokens JobManifest::destination_tokens() const {
  std::set<Token> tokens{primary_destination_token};
  for (const WriterGroup& group : groups) {
    for (const WriterOutput& output : group.outputs) tokens.insert(output.destination_token);
  }
  return {tokens.begin(), tokens.end()};
}

WriterResult<std::string> persist_manifest(const Path& folder, const JobManifest& manifest) {
  const std::string contents = TRY(text_of(manifest));
  if (contents.size() > max_manifest_bytes) return fail(WriterFault::invalid_manifest);
  const std::string name = TRY(manifest_name(manifest.uid));
  std::string hash = blake3_hex(contents);

  const files::Dir dir = TRY(files::Dir::create_all(folder));
  files::TempFile file = TRY(files::TempFile::create(dir));
  TRY(file.write_all(contents));
  TRY(file.sync());
  // Publishing does not replace a file that has the name already. That file is accepted if its
  // bytes have the same hash; otherwise the call fails with manifest_changed.
  if (const IoResult<void> named = std::move(file).publish_as_new(name); !named) {
    if (named.error().kind != IoErrorKind::already_exists) return fail(named.error());
    TRY(read_with_hash(dir, name, hash));
  }
  // Runs for a file that was already there too, as an earlier call may have stopped between
  // publishing the name and syncing the folder.
  TRY(dir.sync());
  return hash;
}

WriterResult<JobManifest> load_manifest(const Path& folder, std::string_view uid,
                                        std::string_view plan_hash) {
  const files::Dir dir = TRY(files::Dir::open(folder));
  const Bytes contents = TRY(read_with_hash(dir, TRY(manifest_name(uid)), plan_hash));
  JobManifest manifest = TRY(json::read<JobManifest>(ByteView(contents).text()));
  // The bytes have matched by now. Hashing the parsed manifest again also runs is_valid on it, and
  // refuses a text that would not be written back the same way.
  if (manifest.uid != uid || TRY(manifest.hash()) != plan_hash)
    return fail(WriterFault::manifest_changed);
  return manifest;
}

}  // namespace vorlen::handoff
