#pragma once

#include "base/json/value.h"
#include "base/sqlite/connection.h"
#include "catalog/companion/companion.h"
#include "files/descriptor.h"

// Photos that the phone took, which this computer learns of through the cloud.
namespace vorlen::catalog::phone_placement {

// Whether a joined record belongs to a shoot that the phone started: its `_shoots` lists one
// whose "origin" is "phone".
bool is_phone_record(const json::Value& snapshot);

// Makes the phone's photo known here.
companion::CompanionResult<void> materialize_join(sqlite::Connection& db, const Path& installation,
                                                  std::string_view library, std::string_view record,
                                                  const json::Value& snapshot);

// Applies again the library's entries that waited for this record.
companion::CompanionResult<void> retry_held(sqlite::Connection& db, std::string_view library,
                                            std::string_view record);

}  // namespace vorlen::catalog::phone_placement
