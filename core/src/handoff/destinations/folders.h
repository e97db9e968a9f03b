#pragma once

#include "handoff/destinations/destinations.h"

// What the files of `Destinations` share.
namespace vorlen::handoff::folders {

constexpr std::string_view selects_name = "Selects";
// By this file a later hand-off knows the Selects folder for its own.
constexpr std::string_view selects_marker = ".vorlen-handoff-selects";

// A token or a consent group.
std::string new_name();

DestinationLabel label_of(const Token& token, const Path& folder, DestinationKind kind,
                          bool network);

// Proves that files can be published there, and finds out how names are compared.
DestinationResult<NameRules> probe(const files::Dir& dir);

}  // namespace vorlen::handoff::folders
