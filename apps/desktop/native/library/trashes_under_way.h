#pragma once

#include "base/clock.h"
#include "base/guarded.h"

namespace vorlen::library {

// What a quit must know of the moves to the Trash: whether one is under way, to say so when it
// asks, and whether a photo is part way there, since its files must all go before the exit or the
// photo is split between the Trash and the library.
class TrashesUnderWay {
 public:
  explicit TrashesUnderWay(const Clock& clock) : clock_(clock) {}

  // One move, from its beginning to its end.
  class Move {
   public:
    explicit Move(TrashesUnderWay& moves);
    Move(const Move&) = delete;
    Move& operator=(const Move&) = delete;
    ~Move();

    // A file of the photo in hand is about to move, or has: the photo begins with its first.
    void file_moving() const;
    // The photo is whole again: its rows have gone, or one of its files stayed.
    void photo_ended() const;

   private:
    TrashesUnderWay& moves_;
    mutable bool in_hand_ = false;
  };

  bool any() const { return state_.lock()->moves > 0; }
  // Whether a photo is part way to the Trash and one of its files moved within `patience`.
  bool photo_advancing(Duration patience) const;
  bool photo_in_hand() const { return state_.lock()->photos_in_hand > 0; }

 private:
  struct State {
    int moves = 0;
    int photos_in_hand = 0;
    Instant last_file{};
  };

  const Clock& clock_;
  Guarded<State> state_;
};

}  // namespace vorlen::library
