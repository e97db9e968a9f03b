/*
 * Turns the snapshots of a request's photos into writer groups, and keeps the counts that are
 * reported with them. The preset and the facts about each photo are read from the catalog
 * beforehand; the builder itself takes no connection. Each `add` plans one photo, counts the
 * outcome, and hands what was not filtered out to the caller's `bind`, which makes the group. The
 * names, the binding and the running number of outputs carry over from photo to photo, so photos
 * are added one after another to the same builder.
 */
#include "native/handoff/prepare/plan_builder.h"

#include <algorithm>
#include <ranges>

namespace vorlen::handoff {
namespace {

using enum HandoffJobError;

}  // namespace

JobResult<ChosenPreset> chosen_preset(sqlite::Connection& db,
                                      const HandoffPrepareRequest& request) {
  // No preset is an ordinary answer here, and the functions below take it as a package or
  // Lightroom request. A preset target needs both the uid and the version.
  if (request.target != HandoffTarget::preset) return std::nullopt;
  if (!request.preset_uid || !request.preset_version) {
    return fail(job_fail(invalid_request).as("none"));
  }
  ledger::PresetVersion preset =
      TRY(ledger::get_preset_version(db, *request.preset_uid, *request.preset_version)
              .map_error(job_fail(invalid_request)));
  // Filled in from the link of a built-in preset where the version names none itself, because
  // saved crops are looked up under this uid.
  if (!preset.legacy_preset_uid) {
    preset.legacy_preset_uid =
        TRY(ledger::builtin_legacy_link(db, preset.uid).map_error(job_fail(writer_failed)));
  }
  return preset;
}

namespace {

PackageOptions package_options(const HandoffPackageOptions& wire) {
  PackageOptions options{.embed_xmp = wire.embed_xmp, .generic_sidecar = wire.generic_sidecar};
  // What the request leaves out keeps the default of `PackageOptions`. The casts carry the number
  // over as it is, so the enums on both sides must number their values alike.
  if (wire.naming_template) options.naming = *wire.naming_template;
  if (wire.existing_xmp) options.existing_xmp = static_cast<ExistingXmp>(*wire.existing_xmp);
  return options;
}

JobResult<Planner> planner_for(const HandoffPrepareRequest& request, const ChosenPreset& preset) {
  // The Lightroom target stands unless a preset's recipe or the package options replace it; a
  // preset goes first.
  PlanConfig config{.target = LightroomXmp{},
                    .status = static_cast<StatusFilter>(request.status),
                    .variant = static_cast<Variant>(request.variant)};
  if (preset) {
    config.target = preset->recipe;
  } else if (!request.is_for_lightroom()) {
    config.target = package_options(request.package);
  }
  auto planner = Planner::create(std::move(config));
  if (!planner) return fail(job_fail(invalid_request).as("PlanError"));
  return std::move(*planner);
}

// Whether a file of the photo is marked as one that its previews could read only part of.
JobResult<bool> is_damaged(sqlite::Connection& db, const Photo& photo) {
  for (const Member& member : photo.members) {
    const bool damaged =
        TRY(db.one<bool>("SELECT partly_read != 0 FROM images WHERE id = ?1", member.id)
                .map_error(job_fail(writer_failed)));
    if (damaged) return true;
  }
  return false;
}

// The legacy preset that holds each photo's saved crop, where the preset takes it.
std::optional<std::string> crops_from(const ChosenPreset& preset) {
  // Also empty when the preset takes saved crops but has no legacy uid; the photos then keep the
  // default `saved_crop`.
  if (!preset || preset->recipe.crop != CropMode::saved_crop) return std::nullopt;
  return preset->legacy_preset_uid;
}

}  // namespace

JobResult<std::map<std::int64_t, PhotoFacts>> photo_facts(sqlite::Connection& db,
                                                          const ChosenPreset& preset,
                                                          const std::vector<Snapshot>& photos) {
  std::map<std::int64_t, PhotoFacts> facts;
  // Without a preset the map is empty, so a caller must not expect an entry for each photo.
  if (!preset) return facts;
  const std::optional<std::string> crops = crops_from(preset);
  for (const Snapshot& snapshot : photos) {
    PhotoFacts& photo = facts[snapshot.photo.id];
    // The results are stored with their errors and not unwrapped. `add` unwraps them only for a
    // photo that it hands on, so a crop that cannot be read does not fail the plan for a photo
    // that is filtered out.
    if (crops) {
      photo.saved_crop = ledger::legacy_saved_crop(db, *crops, snapshot.photo.id)
                             .map_error(job_fail(invalid_request));
    }
    photo.damaged = is_damaged(db, snapshot.photo);
  }
  return facts;
}

JobResult<PlanBuilder> PlanBuilder::create(const HandoffPrepareRequest& request,
                                           const ChosenPreset& preset, const PlanFolders& folders,
                                           NameReservations names) {
  Planner planner = TRY(planner_for(request, preset));
  PlanBuilder builder(std::move(planner), std::move(names));
  // The same condition under which `PlanFolders::resolve` returns no folders: there is nowhere to
  // write, so no plan may keep outputs.
  builder.only_counts_ = request.is_for_lightroom() && !request.write_xmp_next_to_originals;
  builder.binding_ = {.adjacent_tokens = folders.adjacent,
                      .primary_token = folders.chosen,
                      .rating_mapping = request.mapping()};
  if (preset) builder.binding_.preset = PresetRef{preset->uid, preset->recipe};
  return builder;
}

// A photo whose changed files are all the same photo, edited in place, can be handed off once
// their change is taken in.
void PlanBuilder::note_edited(const Photo& photo) {
  const auto changed = [](const Member& member) { return member.changed_since_import; };
  const auto edited = [](const Member& member) { return member.edited_since_import; };
  // One changed file that is not an edit rules out the whole photo. With a raw and a JPEG both
  // changed but only the raw edited, nothing is noted; with both edited, the photo counts once and
  // both ids are listed. They are written as decimal text, the form in which
  // `handoff_take_edited_originals` reads them.
  if (!std::ranges::all_of(photo.members | std::views::filter(changed), edited)) return;
  ++edited_since_import_;
  for (const Member& member : photo.members) {
    if (member.edited_since_import) edited_originals_.push_back(std::to_string(member.id));
  }
}

PhotoPlan PlanBuilder::plan_and_count(const Photo& photo) {
  PhotoPlan plan = planner_.plan_photo(photo, names_);
  // Emptied before the summary takes it in, and `add` then stops at `FilteredOut`, so `bind` is
  // not called.
  if (only_counts_) {
    plan.disposition = FilteredOut{};
    plan.outputs.clear();
  }
  const auto* block = std::get_if<BlockReason>(&plan.disposition);
  if (block != nullptr && block->kind == BlockKind::unsupported_embedded_xmp) {
    ++unsupported_embedded_xmp_;
  }
  // One block kind, two counters: under a preset it counts as an undecodable JPEG, otherwise as
  // headers that cannot be walked.
  if (block != nullptr && block->kind == BlockKind::unwalkable_headers) {
    ++(binding_.preset ? undecodable_jpegs_ : unwalkable_headers_);
  }
  if (block != nullptr && block->kind == BlockKind::raw_metadata_limited) ++raw_metadata_limited_;
  if (block != nullptr && block->kind == BlockKind::changed_since_import) {
    ++changed_since_import_;
    note_edited(photo);
  }
  summary_.absorb(plan);
  return plan;
}

JobResult<void> PlanBuilder::add(const Snapshot& snapshot, const PhotoFacts& facts,
                                 const BindOnDrive& bind) {
  PhotoPlan plan = plan_and_count(snapshot.photo);
  // Returns before the facts are looked at, so their errors matter only for photos that go on.
  // Blocked photos do go on to `bind`.
  if (std::holds_alternative<FilteredOut>(plan.disposition)) return {};
  // The binding is shared by all photos, so the crop is set anew for each one before `bind` reads
  // it.
  if (binding_.preset) binding_.preset->saved_crop = TRY(facts.saved_crop);
  // Must come before the plan is moved into `bind`. A damaged photo counts only if it has outputs.
  if (binding_.preset && !plan.outputs.empty() && TRY(facts.damaged)) ++damaged_;
  std::optional<WriterResult<WriterGroup>> bound =
      bind(snapshot, std::move(plan), binding_, outputs_);
  // Empty means that the drive gave no answer, which is kept apart from an error of the binding
  // itself.
  if (!bound) return fail(job_fail(photo_unavailable).as("not_answering"));
  WriterGroup group = TRY(std::move(*bound).map_error(job_fail(photo_unavailable)));
  // Raised only after binding, so `bind` gets the number of outputs before this group: with 3 so
  // far and a group of 2, it is given 3 and the next photo 5.
  outputs_ += std::ssize(group.outputs);
  for (const WriterOutput& output : group.outputs) used_tokens_.insert(output.destination_token);
  groups_.push_back(std::move(group));
  return {};
}

HandoffPlanCounts PlanBuilder::counts() const {
  // `physical_outputs` counts the outputs of bound groups, while the summary's numbers were taken
  // as each photo was planned. `edited_since_import` is a part of `changed_since_import`, not an
  // addition to it.
  return {.selected = summary_.selected,
          .planned = summary_.planned,
          .rotated = summary_.rotated,
          .skipped = summary_.skipped,
          .blocked = summary_.blocked,
          .physical_outputs = outputs_,
          .existing_sidecar_skips = summary_.existing_sidecar_skips,
          .jpeg_only_limitations = summary_.jpeg_only_limitations,
          .unsupported_embedded_xmp = unsupported_embedded_xmp_,
          .unwalkable_headers = unwalkable_headers_,
          .undecodable_jpegs = undecodable_jpegs_,
          .raw_metadata_limited = raw_metadata_limited_,
          .changed_since_import = changed_since_import_,
          .edited_since_import = edited_since_import_,
          .damaged = damaged_};
}

}  // namespace vorlen::handoff
