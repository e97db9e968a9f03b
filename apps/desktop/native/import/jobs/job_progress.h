#pragma once

#include "import/progress.h"
#include "native/library/boundary_error.h"

// A job as the interface sees it.
namespace vorlen::import_ipc {

NAMED_ENUM(CheckState, running, paused, finished, failed);

// `copying` is a copy of Vorlen's own that still reads from the card; `in_use_here`, something else
// of Vorlen's that still has a file or folder of the card open.
NAMED_ENUM(EjectCardResult, ejected, already_removed, in_use, copying, failed, refused,
           other_volumes, not_supported_yet, in_use_here);
// Why an eject was refused, where it is something that the photographer can put right. Other
// refusals have no reason to give.
// `mounted_twice` is the card's own device mounted at more than one place; `shared_id`, another
// device that bears the card's id, which could as well be the card.
NAMED_ENUM(EjectRefusal, not_verified, mounted_twice, shared_id, library_on_card,
           copy_location_on_card, backup_on_card);

// What came of asking to eject a card.
struct EjectAnswer {
  EjectCardResult result = EjectCardResult::failed;
  std::optional<EjectRefusal> refusal = {};

  EjectAnswer(EjectCardResult result) : result(result) {}  // NOLINT(google-explicit-constructor)
  EjectAnswer(EjectRefusal refusal)                        // NOLINT(google-explicit-constructor)
      : result(EjectCardResult::refused), refusal(refusal) {}
};

// Which of a job's drives has stopped answering: what it imports, or where a copy writes to.
NAMED_ENUM(UnansweredDrive, source, destination, backup);

// A refusal inside an event, where there is no event id to go with it.
struct BoundaryErrorDto {
  ImportErrorCode code = ImportErrorCode::internal_error;
  std::string message;

  static BoundaryErrorDto of(const BoundaryError& error) { return {error.code, error.message}; }
};
JSON_RECORD(BoundaryErrorDto, code, message);

struct ImportedShootDto {
  std::string key;
  std::string shoot_uid;
};
JSON_RECORD(ImportedShootDto, key, shoot_uid);

namespace phase {

struct Queued {
  std::string queued_at;
};
JSON_RECORD(Queued, queued_at);

struct Counted {
  import::ImportCountsDto counts;
};
struct Scanning : Counted {};
JSON_RECORD(Scanning, counts);
struct Copying : Counted {};
JSON_RECORD(Copying, counts);
struct Verifying : Counted {};
JSON_RECORD(Verifying, counts);
struct Cataloguing : Counted {};
JSON_RECORD(Cataloguing, counts);
struct Reconciling : Counted {};
JSON_RECORD(Reconciling, counts);
struct Cancelled : Counted {};
JSON_RECORD(Cancelled, counts);
// It was running or waiting when the application last stopped.
struct Interrupted : Counted {};
JSON_RECORD(Interrupted, counts);
// It still runs, but a drive of it has stopped answering: a read or a write there does not return,
// and no check of a cancel comes before it does. It ends once that drive answers or is pulled.
// `label` is the drive's name, as the mount table has it.
struct NotAnswering : Counted {
  UnansweredDrive drive = UnansweredDrive::source;
  std::optional<std::string> label = {};
};
JSON_RECORD(NotAnswering, counts, drive, (label, omit_none));

struct Paused : Counted {
  import::PauseReason reason = import::PauseReason::source_gone;
};
JSON_RECORD(Paused, reason, counts);

struct Failed : Counted {
  BoundaryErrorDto error;
};
JSON_RECORD(Failed, error, counts);

struct Completed : Counted {
  std::optional<std::string> shoot_uid;  // Of an import into a single shoot.
  std::vector<ImportedShootDto> shoots;
  json::Decimal attention;
  // What came of ejecting its card, asked or unasked, or that the card was seen to go.
  std::optional<EjectCardResult> eject_result = {};
  std::optional<EjectRefusal> eject_refusal = {};  // Only beside "refused".
  // The card is in again after the copy let it go, or was found in by a later launch: its verdict
  // is of the files that this copy brought, and what the card holds now was not checked.
  bool card_back = false;
  // Of a card that is back, once it has been read again: how many of its photo files seem not to
  // be in the library, by the same estimate as the import sheet's.
  std::optional<json::Decimal> card_new = {};
};
JSON_RECORD(Completed, counts, shoot_uid, shoots, attention, (eject_result, omit_none),
            (eject_refusal, omit_none), (card_back, defaulted), (card_new, omit_none));

struct IdentityCheck {
  CheckState state = CheckState::running;
  json::Decimal done;
  json::Decimal total;
  json::Decimal unreadable;
};
JSON_RECORD(IdentityCheck, state, done, total, unreadable);

using JobPhase =
    std::variant<Queued, Scanning, Copying, Verifying, Cataloguing, Reconciling, NotAnswering,
                 Paused, Cancelled, Interrupted, Failed, Completed, IdentityCheck>;
JSON_UNION(JobPhase, tagged("kind"), queued, scanning, copying, verifying, cataloguing, reconciling,
           not_answering, paused, cancelled, interrupted, failed, completed, identity_check);

}  // namespace phase

using phase::JobPhase;

// Events of one job can overtake each other; the one with the higher `seq` is the newer.
struct JobProgress {
  std::string job_id;
  import::ImportJobKind kind = import::ImportJobKind::import;
  json::Decimal seq;
  JobPhase phase;
};
JSON_RECORD(JobProgress, job_id, kind, seq, phase);

struct RunningJobDto {
  std::string label;
  JobProgress progress;
};
JSON_RECORD(RunningJobDto, label, progress);

struct ImportStartResult {
  std::string job_id;
};
JSON_RECORD(ImportStartResult, job_id);

}  // namespace vorlen::import_ipc
