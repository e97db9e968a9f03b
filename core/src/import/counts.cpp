/*
 * Turns counts into their interface form by way of JSON, where each unsigned number becomes a
 * decimal string and booleans stay.
 */
#include "import/counts.h"

namespace vorlen::import {

ImportCountsDto to_dto(const ImportCounts& counts) {
  json::Value fields = json::to_value(counts);
  for (json::Member& field : *fields.as_object()) {
    if (const auto count = field.value.as_u64())
      field.value = json::to_value(json::Decimal(*count));
  }
  return json::from_value<ImportCountsDto>(fields).value();
}

}  // namespace vorlen::import
