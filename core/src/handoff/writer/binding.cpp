/*
 * Resolves a photo's planned outputs against its snapshot and the job's binding. bind_photo_plan
 * first checks that plan and photo belong together, then fills the group's own fields, and then
 * hands each output to one PhotoBinder, which looks up the destination token, the source and the
 * XMP. A lookup that finds nothing ends the whole call with an error, so a caller gets a complete
 * group or none.
 */
#include "handoff/writer/binding.h"

namespace vorlen::handoff {
namespace {

using preview::Orientation;

// A missing key means that plan, snapshot and binding disagree, so it is answered with
// invalid_manifest and not with an empty value.
template <class Map>
WriterResult<typename Map::mapped_type> entry_of(const Map& map, typename Map::key_type key) {
  const auto found = map.find(key);
  if (found == map.end()) return fail(WriterFault::invalid_manifest);
  return found->second;
}

// Holds references to its caller's arguments, so it must not outlive the call that made it. The
// photo is set from the snapshot by its initializer and is not passed in.
struct PhotoBinder {
  const Snapshot& snapshot;
  std::optional<Verdict> verdict;
  const Binding& binding;
  const files::LibraryRoots& roots;
  const Photo& photo = snapshot.photo;

  WriterResult<WriterOutput> bind(PlannedOutput planned, std::int64_t seq) const {
    WriterOutput output{.seq = seq,
                        .plan = std::move(planned),
                        .rotation = stored_rotation(photo.rotation),
                        .preset = binding.preset};
    output.destination_token = TRY(token_for(output.plan));
    const Member* member = photo.member(output.plan.source_file.value_or(0));
    if (output.plan.source_file)
      output.source = TRY(entry_of(snapshot.sources, *output.plan.source_file));
    if (member != nullptr) output.source_kind = member->kind;
    // An output without an XMP origin ends here with neither source_xmp nor generated_xmp. Past
    // this line exactly one of the two is set.
    if (!output.plan.xmp_from) return output;

    if (const auto* existing = std::get_if<SourceSidecar>(&*output.plan.xmp_from)) {
      output.source_xmp = TRY(sidecar_of(existing->file_id));
    } else {
      output.generated_xmp = encode_xmp({snapshot.keywords, TRY(orientation_for(member)), verdict},
                                        binding.rating_mapping.value_or(RatingMapping::flag_only));
    }
    return output;
  }

  WriterResult<Token> token_for(const PlannedOutput& planned) const {
    if (planned.beside_folder) return entry_of(binding.adjacent_tokens, *planned.beside_folder);
    if (!binding.primary_token) return fail(WriterFault::invalid_manifest);
    return *binding.primary_token;
  }

  WriterResult<PlannedSource> sidecar_of(std::int64_t member_id) const {
    const PlannedSource original = TRY(entry_of(snapshot.sources, member_id));
    // The sidecar is captured under the root of its original, so the original needs an entry in
    // the sources even when only its sidecar is used.
    return PlannedSource::capture(roots, original.root_id,
                                  TRY(entry_of(snapshot.sidecars, member_id)));
  }

  // XMP states the whole orientation: the file's own, as the plan read it, turned as the user
  // turned the photo.
  WriterResult<Orientation> orientation_for(const Member* member) const {
    if (photo.rotation == 0) return Orientation::unknown;
    // Without a source member the orientation comes from the photo's raw file, or from its image
    // when it has no raw.
    if (member == nullptr) member = photo.raw() != nullptr ? photo.raw() : photo.image();
    if (member == nullptr) return fail(WriterFault::invalid_manifest);
    const Orientation own = TRY(entry_of(snapshot.own_orientations, member->id));
    return turned(own, photo.rotation).value_or(own);
  }
};

}  // namespace

WriterResult<WriterGroup> bind_photo_plan(const Snapshot& snapshot, PhotoPlan plan,
                                          const Binding& binding, const files::LibraryRoots& roots,
                                          std::int64_t first_seq) {
  const Photo& photo = snapshot.photo;
  // The trial turn of an upright photo refuses a rotation that turned() cannot apply, before it is
  // stored in any output.
  if (plan.photo_id != photo.id || !turned(Orientation::upright, photo.rotation)) {
    return fail(WriterFault::invalid_manifest);
  }
  WriterGroup group{
      .photo_id = photo.id, .disposition = plan.disposition, .notes = std::move(plan.notes)};
  group.prepared_catalog_fields = {photo.keep_raw, snapshot.keywords,
                                   stored_rotation(photo.rotation)};
  if (is_skipped_for(plan.disposition, SkipReason::no_proprietary_raw) &&
      photo.members.size() == 1) {
    group.no_sidecar_kind = photo.members.front().kind;
  }
  const PhotoBinder binder{snapshot, plan.verdict, binding, roots};
  for (PlannedOutput& planned : plan.outputs) {
    // The number is worked out before the push: with a first_seq of 10 and two outputs already in
    // the group, the next one gets 12.
    group.outputs.push_back(
        TRY(binder.bind(std::move(planned), first_seq + std::ssize(group.outputs))));
  }
  return group;
}

}  // namespace vorlen::handoff
