#pragma once

#include <array>

#include "catalog/edits/bursts/burst.h"

// The frame that the photographer chose as a burst's best. It is stored with a snapshot of the
// burst's members and under the first of them, so that it outlives regrouping.
namespace vorlen::catalog::bursts {

std::string group_uid(const Burst& burst);

// The member with this id; null if there is none, or the burst is too small or too large to choose
// from.
const Member* choosable_frame(const Burst& burst, ImageId id);

// Replaces the burst's earlier choice with a frame that is choosable.
SqlResult<void> choose_in(sqlite::Connection& db, const Burst& burst, ImageId chosen);

// A stored choice as undo compares it and puts it back: every column, the row id first, which
// orders choices made in the same second.
using BurstChoice = std::array<sqlite::Value, 9>;

SqlResult<std::optional<BurstChoice>> burst_choice(sqlite::Connection& db, std::string_view uid);
// Answers false, and puts nothing back, if another choice has taken the row id meanwhile.
SqlResult<bool> put_choice_in(sqlite::Connection& db, std::string_view uid,
                              const std::optional<BurstChoice>& choice);

}  // namespace vorlen::catalog::bursts
