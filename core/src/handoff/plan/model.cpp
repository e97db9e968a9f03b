/*
 * Picks files out of a photo by one scan for the smallest matching id, so the order of the members
 * does not matter: of ids 7 and 3, 3 wins.
 */
#include "handoff/plan/model.h"

namespace vorlen::handoff {
namespace {

template <class Matches>
const Member* first_by_id(const std::vector<Member>& members, Matches matches) {
  // Points into `members`, so the answer holds only until that vector changes.
  const Member* first = nullptr;
  for (const Member& member : members) {
    if (matches(member) && (first == nullptr || member.id < first->id)) first = &member;
  }
  return first;
}

}  // namespace

const Member* Photo::raw() const {
  return first_by_id(members, [](const Member& file) { return is_raw(file.kind); });
}

const Member* Photo::image() const {
  return first_by_id(members, [](const Member& file) { return !is_raw(file.kind); });
}

const Member* Photo::of_kind(FileKind kind) const {
  return first_by_id(members, [&](const Member& file) { return file.kind == kind; });
}

const Member* Photo::member(std::int64_t member_id) const {
  return first_by_id(members, [&](const Member& file) { return file.id == member_id; });
}

bool Photo::converted_mismatch() const {
  // A missing verdict differs from any given one, but a missing file is no mismatch.
  return converted && raw() != nullptr && image() != nullptr && raw()->verdict != image()->verdict;
}

}  // namespace vorlen::handoff
