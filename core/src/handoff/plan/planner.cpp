/*
 * Turns one photo at a time into named outputs or a reason for having none. `Planner::create`
 * checks the configuration, `plan_photo` applies the verdict filter, and a visit of the target
 * picks the `PhotoPlanner` overload that does the rest. Failures travel up through `TRY` as a
 * `Disposition` and end in the plan. The caller's `NameReservations` carries over from photo to
 * photo, so the order of the calls decides which of two photos with equal names keeps the plain
 * one. `Summary::absorb` then folds each finished plan into the counts.
 */
#include "handoff/plan/planner.h"

#include <fmt/core.h>

#include <set>

namespace vorlen::handoff {
namespace {

// A flat allowance for each sidecar and each embedded packet, which makes the byte totals an
// estimate.
constexpr std::uint64_t xmp_estimate = 4096;
// The first attempt has no suffix, so the names tried are base, base-2 and on to base-999.
constexpr std::uint32_t max_attempts = 999;
constexpr std::size_t max_examples = 25;

// The error is why the photo gets no outputs.
template <class T>
using Planning = Result<T, Disposition>;
using Outputs = std::vector<PlannedOutput>;
using Members = std::vector<const Member*>;

// A reason that concerns no single file, such as `name_exhausted`, leaves `slot` at its default,
// which then says nothing about a RAW.
auto blocked(BlockKind kind, Slot slot = Slot::raw) {
  return fail(BlockReason{kind, slot});
}

Slot slot_of(const Member& member) {
  return is_raw(member.kind) ? Slot::raw : Slot::image;
}

// A photo without a verdict passes only under `all`.
bool passes(StatusFilter filter, std::optional<Verdict> verdict) {
  return filter == StatusFilter::all || verdict == Verdict::pick ||
         (filter == StatusFilter::picks_and_maybe && verdict == Verdict::maybe);
}

// On success there are one or two members and no null, which `common_stem` relies on when it takes
// the front and the back. `both`, and `smart` with the RAW kept, make do with whichever of the two
// exists.
Planning<Members> choose_members(const Photo& photo, Variant variant) {
  const Member* raw = photo.raw();
  const Member* image = variant == Variant::jpeg ? photo.of_kind(FileKind::jpeg) : photo.image();
  if (variant == Variant::raw) {
    if (raw == nullptr) return blocked(BlockKind::missing_member, Slot::raw);
    return Members{raw};
  }
  if (variant == Variant::jpeg) {
    if (image == nullptr) return blocked(BlockKind::missing_member, Slot::image);
    return Members{image};
  }
  // A lone RAW that is not to be kept is a skip, not a block: nothing is wrong with the photo.
  if (variant == Variant::smart && !photo.keep_raw) {
    if (image == nullptr) return fail(SkipReason::not_retained);
    return Members{image};
  }
  Members both{raw, image};
  std::erase(both, nullptr);
  if (both.empty()) return blocked(BlockKind::no_source_file);
  // This order decides how the copies are listed and which of two unusable members is reported.
  std::ranges::sort(both, {}, &Member::id);
  return both;
}

Planning<void> require_available(const Member& member) {
  if (member.changed_since_import) return blocked(BlockKind::changed_since_import, slot_of(member));
  if (!member.available) return blocked(BlockKind::unavailable, slot_of(member));
  return {};
}

Planning<void> require_usable(const Members& chosen, const PackageOptions& options) {
  for (const Member* member : chosen) TRY(require_available(*member));
  // One unsuitable member blocks the whole photo; the other is not copied without it.
  if (options.embed_xmp && std::ranges::count(chosen, FileKind::heic, &Member::kind) > 0) {
    return blocked(BlockKind::unsupported_embedded_xmp);
  }
  if (options.embed_xmp && std::ranges::any_of(chosen, &Member::unwalkable_headers)) {
    return blocked(BlockKind::unwalkable_headers);
  }
  return {};
}

// A single member is both front and back, so only a pair can need the shared stem.
Planning<std::string> common_stem(const Members& chosen, const Photo& photo) {
  if (chosen.front()->stem == chosen.back()->stem) return chosen.front()->stem;
  if (!photo.shared_stem) return blocked(BlockKind::shared_stem_required);
  return *photo.shared_stem;
}

// Without any sidecar the choice does not matter. With one, a choice must be set and must point at
// a slot that has a sidecar: `keep_source_primary` is blocked too when only the RAW has one.
Planning<XmpOrigin> xmp_origin(const Members& chosen, std::optional<ExistingXmp> choice) {
  if (std::ranges::none_of(chosen, &Member::has_sidecar) || choice == ExistingXmp::use_generated) {
    return Generated{};
  }
  // An unset choice also lands on the image slot here, hence the test of `choice` in the loop.
  const Slot kept = choice == ExistingXmp::keep_source_raw ? Slot::raw : Slot::image;
  for (const Member* member : chosen) {
    if (choice && member->has_sidecar && slot_of(*member) == kept) return SourceSidecar{member->id};
  }
  return blocked(BlockKind::sidecar_choice_required);
}

// The name is just the ending, such as `.JPG`; `reserve_group` puts the base in front.
PlannedOutput copy_of(const Member& member, bool embed_xmp, const XmpOrigin& origin) {
  PlannedOutput copy{
      .source_file = member.id, .name = '.' + member.extension, .bytes = member.bytes};
  // Proprietary RAWs and unknown kinds are copied as they are even when embedding is on. HEIC
  // would pass this test, but `require_usable` has blocked it by then.
  if (embed_xmp && member.kind != FileKind::proprietary_raw && member.kind != FileKind::other) {
    copy.kind = OutputKind::copy_with_embedded_xmp;
    copy.bytes += xmp_estimate;
    copy.xmp_from = origin;
  }
  return copy;
}

PlannedOutput sidecar_from(const XmpOrigin& origin) {
  const bool generated = std::holds_alternative<Generated>(origin);
  return {.kind = generated ? OutputKind::sidecar : OutputKind::copy_source_sidecar,
          .name = ".xmp",
          .bytes = xmp_estimate,
          .xmp_from = origin};
}

// The planning of one photo that has passed the filter.
struct PhotoPlanner {
  const Photo& photo;
  Variant variant;
  NameReservations& reservations;
  // Refers to the plan being made, so a note added before a later step fails stays with the
  // blocked photo.
  std::vector<Note>& notes;

  Planning<Outputs> operator()(const LightroomXmp& target) const;
  Planning<Outputs> operator()(const PackageOptions& options) const;
  Planning<Outputs> operator()(const Recipe& recipe) const;

  // `endings` are outputs that have for a name only what follows the base.
  Planning<Outputs> reserve_group(const Naming& naming, std::string_view stem,
                                  const Outputs& endings) const;
  Planning<std::vector<std::string>> keys_of(const Outputs& outputs) const;
};

Planning<Outputs> PhotoPlanner::operator()(const LightroomXmp&) const {
  const Member* raw = photo.of_kind(FileKind::proprietary_raw);
  if (raw == nullptr) return fail(SkipReason::no_proprietary_raw);
  TRY(require_available(*raw));
  if (raw->has_sidecar) return fail(SkipReason::existing_sidecar);

  PlannedOutput sidecar = sidecar_from(Generated{});
  sidecar.name = raw->stem + sidecar.name;
  sidecar.source_file = raw->id;
  sidecar.beside_folder = raw->folder;
  // The looser placement lets `a:b.xmp` through, because the sidecar has to match a RAW that
  // already has that stem.
  if (!is_output_name(sidecar.name, Placement::beside_original)) {
    return blocked(BlockKind::invalid_name);
  }
  const std::string key = dest_key(raw->folder, sidecar.name, reservations.rules());
  // No numbered name is tried here, as `IMG_1-2.xmp` would no longer belong to `IMG_1.CR3`. The
  // folder is part of the key, so equal stems in different folders do not conflict.
  if (reservations.is_taken(key)) return fail(SkipReason::name_conflict);
  if (!reservations.reserve_all({key})) return blocked(BlockKind::reservation_capacity);
  return Outputs{sidecar};
}

Planning<Outputs> PhotoPlanner::operator()(const PackageOptions& options) const {
  const Members chosen = TRY(choose_members(photo, variant));
  TRY(require_usable(chosen, options));
  const std::string stem = TRY(common_stem(chosen, photo));
  const XmpOrigin origin = TRY(xmp_origin(chosen, options.existing_xmp));

  Outputs endings;
  // Embedding overrides the generic sidecar, but a proprietary RAW still gets one below, since
  // nothing is embedded in its copy.
  bool needs_sidecar = options.generic_sidecar && !options.embed_xmp;
  bool verdict_unseen = false;
  for (const Member* member : chosen) {
    endings.push_back(copy_of(*member, options.embed_xmp, origin));
    if (member->kind == FileKind::proprietary_raw) {
      needs_sidecar = true;
    } else if (!endings.back().xmp_from) {
      // A copy without embedded XMP sets this even when the group also gets a sidecar.
      verdict_unseen = true;
    }
  }
  if (needs_sidecar) endings.push_back(sidecar_from(origin));
  if (verdict_unseen) notes.emplace_back(LightroomWillNotShowVerdict{});
  return reserve_group(options.naming, stem, endings);
}

Planning<Outputs> PhotoPlanner::operator()(const Recipe& recipe) const {
  // The image is preferred and there is no falling back: if it exists but is unavailable, the
  // photo is blocked even with a usable RAW.
  const Member* source = photo.image() != nullptr ? photo.image() : photo.raw();
  if (source == nullptr) return blocked(BlockKind::no_source_file);
  TRY(require_available(*source));
  // The writer refuses it; what the plan did not read of the file is left to the writer to judge.
  if (source->tiff_layout && !raw_keeps_metadata(recipe.metadata, *source->tiff_layout)) {
    return blocked(BlockKind::raw_metadata_limited);
  }
  // Nor does it make one of a JPEG whose headers cannot be told apart.
  if (source->unwalkable_headers) return blocked(BlockKind::unwalkable_headers);
  if (is_raw(source->kind)) notes.emplace_back(RenditionFromRaw{});
  // The base and any collision number go in front, giving `IMG_1-web-v3.jpg` and then
  // `IMG_1-2-web-v3.jpg`.
  const PlannedOutput ending{.kind = OutputKind::rendition,
                             .source_file = source->id,
                             .name = fmt::format("-{}-v{}.jpg", recipe.slug, recipe.version)};
  return reserve_group(recipe.naming, source->stem, {ending});
}

Planning<Outputs> PhotoPlanner::reserve_group(const Naming& naming, std::string_view stem,
                                              const Outputs& endings) const {
  const std::string base =
      TRY(base_name(naming, stem, photo).or_error(BlockReason{BlockKind::invalid_name}));
  // A candidate serves the whole group. If only `IMG_1.JPG` is taken, the RAW and the sidecar move
  // to `IMG_1-2` as well, so the files of a photo keep one base.
  for (std::uint32_t attempt = 1; attempt <= max_attempts; ++attempt) {
    const std::string candidate = attempt == 1 ? base : fmt::format("{}-{}", base, attempt);
    Outputs outputs = endings;
    for (PlannedOutput& output : outputs) output.name.insert(0, candidate);

    // An invalid or duplicate name ends the search at once; only a taken key leads to the next
    // number.
    std::vector<std::string> keys = TRY(keys_of(outputs));
    if (std::ranges::any_of(keys, [&](const auto& key) { return reservations.is_taken(key); })) {
      continue;
    }
    if (!reservations.reserve_all(std::move(keys))) return blocked(BlockKind::reservation_capacity);
    if (attempt > 1) notes.emplace_back(RenamedForCollision{attempt});
    return outputs;
  }
  return blocked(BlockKind::name_exhausted);
}

Planning<std::vector<std::string>> PhotoPlanner::keys_of(const Outputs& outputs) const {
  std::vector<std::string> keys;
  for (const PlannedOutput& output : outputs) {
    if (!is_output_name(output.name, Placement::in_destination)) {
      return blocked(BlockKind::invalid_name);
    }
    keys.push_back(dest_key(std::nullopt, output.name, reservations.rules()));
  }
  // `reserve_all` would merge equal keys without complaint, so two outputs of one photo that land
  // on the same name have to be caught here.
  if (std::set(keys.begin(), keys.end()).size() != keys.size()) {
    return blocked(BlockKind::duplicate_output_name);
  }
  return keys;
}

void count_output(Summary& summary, const PlannedOutput& output) {
  // Saturates instead of wrapping: with room for 10 more bytes, an output of 15 adds 10.
  summary.bytes += std::min(output.bytes, UINT64_MAX - summary.bytes);
  switch (output.kind) {
    // An embedded copy counts as a copy too, so `embedded` is a part of `copies`.
    case OutputKind::copy_with_embedded_xmp: ++summary.embedded; [[fallthrough]];
    case OutputKind::copy: ++summary.copies; break;
    case OutputKind::sidecar: ++summary.sidecars; break;
    case OutputKind::copy_source_sidecar: ++summary.source_sidecars; break;
    case OutputKind::rendition: ++summary.renditions; break;
  }
}

void count_skip(Summary& summary, SkipReason reason) {
  ++summary.skipped;
  if (reason == SkipReason::existing_sidecar) ++summary.existing_sidecar_skips;
  if (reason == SkipReason::name_conflict) ++summary.name_conflict_skips;
  // `absorb` raises the same counter for a note of package plans. This skip arises only for the
  // Lightroom target, so no photo counts twice.
  if (reason == SkipReason::no_proprietary_raw) ++summary.jpeg_only_limitations;
}

}  // namespace

Result<Planner, PlanError> Planner::create(PlanConfig config) {
  // A bad template fails once here instead of blocking photo after photo. The Lightroom target has
  // no naming to check.
  if (const auto* options = std::get_if<PackageOptions>(&config.target)) {
    TRY(validate(options->naming));
  }
  if (const auto* recipe = std::get_if<Recipe>(&config.target)) TRY(recipe->validate());
  return Planner(std::move(config));
}

PhotoPlan Planner::plan_photo(const Photo& photo, NameReservations& reservations) const {
  PhotoPlan plan{.photo_id = photo.id, .rotation = photo.rotation, .verdict = photo.verdict};
  // For a converted pair the image's verdict replaces the photo's, both for the filter and in the
  // plan.
  if (photo.converted && photo.image() != nullptr) plan.verdict = photo.image()->verdict;
  if (!passes(config_.status, plan.verdict)) {
    if (!photo.explicit_) {
      plan.disposition = FilteredOut{};
      return plan;
    }
    plan.notes.emplace_back(ExplicitOutsideFilter{});
  }
  if (photo.converted_mismatch()) plan.notes.emplace_back(ConvertedVerdictMismatch{});

  // Each overload reserves names as its last step that can fail, so a blocked or skipped photo
  // leaves nothing in `reservations`.
  Planning<Outputs> outputs =
      std::visit(PhotoPlanner{photo, config_.variant, reservations, plan.notes}, config_.target);
  if (outputs) {
    plan.outputs = std::move(*outputs);
  } else {
    plan.disposition = outputs.error();
  }
  return plan;
}

void Summary::absorb(const PhotoPlan& plan) {
  ++selected;
  if (has_note<ConvertedVerdictMismatch>(plan.notes)) ++verdict_mismatches;
  if (has_note<ExplicitOutsideFilter>(plan.notes)) ++explicit_outside_filter;
  if (has_note<LightroomWillNotShowVerdict>(plan.notes)) ++jpeg_only_limitations;
  if (has_note<RenamedForCollision>(plan.notes)) ++collision_renames;
  for (const PlannedOutput& output : plan.outputs) count_output(*this, output);

  // The branches exclude each other, so `selected` is the sum of planned, filtered out, skipped
  // and blocked.
  if (std::holds_alternative<Planned>(plan.disposition)) {
    ++planned;
    if (plan.rotation != 0) ++rotated;
  } else if (std::holds_alternative<FilteredOut>(plan.disposition)) {
    ++filtered_out;
  } else {
    const auto* skip = std::get_if<SkipReason>(&plan.disposition);
    if (skip != nullptr) count_skip(*this, *skip);
    if (skip == nullptr) ++blocked;
    // Filtered-out photos never get here and so use up none of the examples.
    if (examples.size() < max_examples) examples.emplace_back(plan.photo_id, plan.disposition);
  }
}

}  // namespace vorlen::handoff
