#pragma once

#include "handoff/plan/snapshot.h"
#include "handoff/writer/error.h"

// How the core's failures are reported. Nothing where the command's own code says it best.
namespace vorlen::handoff {

std::optional<Failure> cause_of(const LedgerError& error);
std::optional<Failure> cause_of(const WriterError& error);
std::optional<Failure> cause_of(const SnapshotError& error);

}  // namespace vorlen::handoff
