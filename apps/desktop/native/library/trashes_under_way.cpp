/*
 * Counts moves and photos in hand under one lock, with the time at which any move last touched a
 * file.
 */
#include "native/library/trashes_under_way.h"

namespace vorlen::library {

TrashesUnderWay::Move::Move(TrashesUnderWay& moves) : moves_(moves) {
  ++moves_.state_.lock()->moves;
}

TrashesUnderWay::Move::~Move() {
  // A move may end with its photo still in hand, which would otherwise stay counted.
  photo_ended();
  --moves_.state_.lock()->moves;
}

void TrashesUnderWay::Move::file_moving() const {
  const auto state = moves_.state_.lock();
  // A photo of three files calls this repeatedly but counts once.
  if (!std::exchange(in_hand_, true)) ++state->photos_in_hand;
  state->last_file = moves_.clock_.now();
}

void TrashesUnderWay::Move::photo_ended() const {
  if (std::exchange(in_hand_, false)) --moves_.state_.lock()->photos_in_hand;
}

bool TrashesUnderWay::photo_advancing(Duration patience) const {
  const auto state = state_.lock();
  return state->photos_in_hand > 0 && clock_.now() - state->last_file < patience;
}

}  // namespace vorlen::library
