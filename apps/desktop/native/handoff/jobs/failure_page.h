#pragma once

#include "base/json/record.h"
#include "base/sqlite/connection.h"

namespace vorlen::handoff {

// Fixed reason code. Raw errors never enter the renderer or telemetry.
NAMED_ENUM(HandoffFailureReason, read_or_encode, source_missing, source_changed, publish,
           name_taken, size, color, decode, metadata, changed_after_publish, source_link,
           preview_too_small);

struct HandoffFileFailureDto {
  json::Decimal sequence;
  std::string name;
  std::string destination_token;
  HandoffFailureReason reason = HandoffFailureReason::read_or_encode;
  bool retryable = false;
  // Of a `metadata` failure: the file's own metadata is damaged, which no preset can get past, as
  // against metadata that its preset asks to keep and a RAW file cannot carry.
  bool metadata_damaged = false;
};
JSON_RECORD(HandoffFileFailureDto, sequence, name, destination_token, reason, retryable,
            (metadata_damaged, defaulted));

struct FailurePage {
  std::vector<HandoffFileFailureDto> failures;
  std::optional<json::Decimal> next;  // The cursor of the next page, if there is one.
};

// At most 100 of the outputs that failed, were blocked or have changed since, in order.
SqlResult<FailurePage> failure_page(sqlite::Connection& db, std::string_view job_uid,
                                    std::int64_t after_sequence);

}  // namespace vorlen::handoff
