#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/bytes.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "base/named_enum.h"
#include "base/result.h"
#include "catalog/sync/operation.h"

namespace vorlen::catalog::companion {

// The three sizes of a photo that the phone is sent.
NAMED_ENUM(RenditionKind, thumb, preview, full);

}  // namespace vorlen::catalog::companion

// What the companion worker needs of the cloud, and what one of its steps did. The core never
// speaks to the network: the desktop implements the port, and tests use one in memory.
namespace vorlen::catalog::companion_job {

// Why a cloud call failed. The word is stored as the shoot's pause reason.
//   offline      the cloud was not reachable
//   signed_out   no valid sign-in, or the worker no longer acts for the same account
//   quota_full   the account's storage is full
//   rejected     the cloud refused the request, or its answer broke the protocol
//   unavailable  the cloud answered, but the service is not available now
NAMED_ENUM(CloudFailure, offline, signed_out, quota_full, rejected, unavailable);

template <class T>
using CloudResult = Result<T, CloudFailure>;

// The cloud's answer for one sent operation.
struct Receipt {
  std::string id;                   // The operation that it answers.
  std::optional<std::int64_t> seq;  // Where the operation stands in the log.
  // Only when the operation was refused for its clock: the cloud's wall clock in milliseconds,
  // which the local clock must catch up with.
  std::optional<std::int64_t> wall;

  bool operator==(const Receipt&) const = default;
};
JSON_RECORD(Receipt, id, seq, wall);

// One entry of a pull, in log order.
namespace delivery {
// Log entries `from` to `to` concern records that this device does not follow.
struct Gap {
  std::int64_t from = 0;
  std::int64_t to = 0;
};
// The record joined what this device follows; `snapshot` holds its values and their `_versions`.
struct Join {
  std::int64_t seq = 0;
  std::string record;
  json::Value snapshot;
};
// The record left everything that this device follows.
struct Drop {
  std::int64_t seq = 0;
  std::string record;
};
}  // namespace delivery

using Delivery = std::variant<delivery::Gap, delivery::Join, delivery::Drop, sync::LoggedOperation>;

// The last log sequence that a delivery covers, to which the pull cursor moves once it is handled.
std::int64_t delivery_end(const Delivery& delivery);

// One page of the cards of a library, as of the log's `head`.
struct BootstrapPage {
  std::vector<std::pair<std::string, json::Value>> records;  // (uid, snapshot), by ascending uid.
  std::optional<std::string> next;                           // The uid after which to go on.
  std::int64_t head = 0;
};

// Everything the companion core asks of the cloud. Library, device and record ids are text.
class CloudPort {
 public:
  virtual ~CloudPort() = default;

  // Afterwards the cloud library exists.
  virtual CloudResult<void> ensure_library(std::string_view library) = 0;
  // Registers this computer as a device of the library. Called on every step, so repeating it
  // must succeed.
  virtual CloudResult<void> register_device(std::string_view library, std::string_view device) = 0;

  // The deliveries after `cursor`, in log order, as many as the port fetches at once. None means
  // the device is up to date.
  virtual CloudResult<std::vector<Delivery>> pull(std::string_view library, std::string_view device,
                                                  std::int64_t cursor) = 0;
  // One receipt for each operation.
  virtual CloudResult<std::vector<Receipt>> send(
      std::string_view library, const std::vector<sync::Operation>& operations) = 0;

  // Follows exactly `shoots` from now on, and answers the join snapshots (uid, snapshot) of the
  // records to install now. A port that already holds exactly this subscription (the same library,
  // device and shoots, in order) may answer none without asking.
  virtual CloudResult<std::vector<std::pair<std::string, json::Value>>> subscribe(
      std::string_view library, std::string_view device, const std::vector<std::string>& shoots,
      std::int64_t cursor) = 0;
  // Follows only `remaining` from now on.
  virtual CloudResult<void> unsubscribe(std::string_view library, std::string_view device,
                                        const std::vector<std::string>& remaining,
                                        std::int64_t cursor) = 0;

  // Stores the blob under its kind and hash (64 lower-case hex digits).
  virtual CloudResult<void> upload(std::string_view library, companion::RenditionKind kind,
                                   std::string_view hash, ByteView bytes) = 0;
  virtual CloudResult<void> delete_(std::string_view library, companion::RenditionKind kind,
                                    std::string_view hash) = 0;

  // The page of the library's cards after the uid `after`, as of the log head `at`.
  virtual CloudResult<BootstrapPage> cards_snapshot_page(std::string_view library,
                                                         std::optional<std::string_view> after,
                                                         std::optional<std::int64_t> at) = 0;
};

// What one step of the companion worker did, from which the worker chooses its pause.
struct StepOutcome {
  enum class Kind : std::uint8_t {
    worked,                 // Bookkeeping advanced: an option change, a stop phase, a seeded batch.
    sent,                   // Operations were acknowledged, or the clock caught up after a refusal.
    pulled,                 // Every pulled delivery was handled, or a page of cards installed.
    uploaded,               // One rendition was uploaded and recorded.
    retired,                // One rendition was deleted from the cloud and forgotten.
    waiting_for_originals,  // Originals or previews that cannot be read hold the shoot.
    scanned,                // The rendition scan moved on without finding work.
    settled,                // Nothing is left to do, or a stop finished.
    awaiting_ack,           // A stop waits for this device's removals to be acknowledged.
    paused,                 // A cloud call failed; `failure` says why.
    cards_held,             // Held card batches keep the cards of the library waiting.
    pull_stopped,           // Handling of the pulled deliveries stopped early; see `whole_call`.
  };

  Kind kind = Kind::settled;
  CloudFailure failure = CloudFailure::offline;  // Of `paused`.
  bool whole_call = false;  // Of `pull_stopped`: stopped as a whole call, not at the limit.

  static StepOutcome of(Kind kind) { return {kind}; }
  static StepOutcome paused_by(CloudFailure failure) { return {Kind::paused, failure}; }
  static StepOutcome pull_stopped_by(bool whole_call) {
    return {Kind::pull_stopped, CloudFailure::offline, whole_call};
  }

  bool operator==(const StepOutcome&) const = default;
};

}  // namespace vorlen::catalog::companion_job
