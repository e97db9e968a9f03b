#pragma once

#include "handoff/destinations/destinations.h"
#include "handoff/metadata/xmp.h"
#include "handoff/plan/records.h"
#include "handoff/writer/planned_source.h"

// A job is frozen before anything is written. Its manifest is complete in itself, is known by the
// hash of its JSON, and is stored once and never changed.
namespace vorlen::handoff {

NAMED_ENUM_AS(WriterTarget, (lightroom_xmp, "LightroomXmp"), (package, "Package"),
              (selects, "Selects"), (preset, "Preset"));

// As the ledger spells it: "lightroom_xmp" and so on.
std::string_view ledger_word(WriterTarget target);

// Degrees; left out for a photo that is not turned.
using Rotation = std::optional<std::uint16_t>;
Rotation stored_rotation(std::uint16_t degrees);

struct PresetRef {
  std::string uid;
  Recipe recipe;
  std::optional<NormalizedCrop> saved_crop = {};
};
JSON_RECORD(PresetRef, uid, recipe, saved_crop);

// What a plan depends on although the catalog's revision does not move with it.
struct PreparedCatalogFields {
  bool keep_raw = false;
  std::vector<std::string> tags;
  Rotation rotation;

  bool matches(const Photo& photo, const std::vector<std::string>& current_tags) const;
};
JSON_RECORD(PreparedCatalogFields, keep_raw, tags, (rotation, omit_none));

struct WriterOutput {
  std::int64_t seq = 0;
  PlannedOutput plan;
  Token destination_token;
  std::optional<PlannedSource> source;
  std::optional<PlannedSource> source_xmp;
  std::optional<std::string> generated_xmp;
  std::optional<FileKind> source_kind;
  Rotation rotation;
  std::optional<PresetRef> preset;
};
JSON_RECORD(WriterOutput, seq, plan, destination_token, source, source_xmp, generated_xmp,
            source_kind, (rotation, omit_none), (preset, omit_none));

// The outputs of one photo.
struct WriterGroup {
  std::int64_t photo_id = 0;
  std::optional<PreparedCatalogFields> prepared_catalog_fields;
  Disposition disposition;
  std::vector<Note> notes;
  std::optional<FileKind> no_sidecar_kind;  // Of a lone file that was skipped for being no RAW.
  std::vector<WriterOutput> outputs;
};
JSON_RECORD(WriterGroup, photo_id, (prepared_catalog_fields, omit_none), disposition, notes,
            no_sidecar_kind, outputs);

struct JobManifest {
  std::optional<RatingMapping> rating_mapping;
  std::string uid;
  WriterTarget target = WriterTarget::package;
  std::int64_t catalog_revision = 0;
  Token primary_destination_token;
  std::string started_at;
  std::vector<WriterGroup> groups;

  // The plan hash, or `invalid_manifest` when the manifest contradicts itself.
  WriterResult<std::string> hash() const;
  // Sorted, each once, and with the primary one.
  Tokens destination_tokens() const;
};
JSON_RECORD(JobManifest, (rating_mapping, omit_none), uid, target, catalog_revision,
            primary_destination_token, started_at, groups);

// Stores it durably as "<uid>.json" and answers its hash. Storing the same one again is harmless.
WriterResult<std::string> persist_manifest(const Path& folder, const JobManifest& manifest);
// `manifest_changed` unless the file is, byte for byte, the one that had this hash.
WriterResult<JobManifest> load_manifest(const Path& folder, std::string_view uid,
                                        std::string_view plan_hash);

}  // namespace vorlen::handoff
