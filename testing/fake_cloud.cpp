/*
 * Keeps an append-only log in which an entry's sequence number is its index plus one. `send`,
 * `phone_edit` and `phone_join` add to it, and `pull` hands it out from a cursor. Winners are not
 * stored but worked out by replaying the log. Each cloud call counts itself and then draws its
 * faults from the one seeded generator that the phone's edits also use, so the order of calls
 * decides what fails. A lost request returns before anything changes; a lost answer or a crash
 * comes after the work is done.
 */
#include "testing/fake_cloud.h"

#include <utility>

#include "catalog/sync/fields.h"

namespace vorlen::testing {

using catalog::companion_job::BootstrapPage;
using catalog::companion_job::Delivery;
using catalog::companion_job::Receipt;
using catalog::sync::LoggedOperation;
using catalog::sync::Operation;
using catalog::sync::Version;

namespace delivery = catalog::companion_job::delivery;

// The clock only goes up, by 7 here or to a sent operation's wall in `send`, so no two ticks are
// equal.
std::int64_t FakeCloud::tick() {
  return wall_ += 7;
}

// Replays only the first `entries` of the log, so the same merge can answer for the whole log or
// for the part that the phone has seen.
std::optional<FakeCloud::Winner> FakeCloud::winner_in(std::string_view record,
                                                      std::string_view field,
                                                      std::size_t entries) const {
  std::optional<Winner> held;
  for (std::size_t i = 0; i < entries && i < log_.size(); ++i) {
    const Operation& op = log_[i].op;
    if (op.record != record || op.field != field) continue;
    const std::optional<Version> current =
        held ? std::optional(held->version) : std::optional<Version>();
    const bool base_matches = op.base == current;
    // The first operation on a field takes it. After that a strictly later version is needed, and
    // an immutable field keeps what it has.
    bool wins =
        !held || (op.version() > held->version && !catalog::sync::is_immutable_field(op.field));
    // An undo counts only while the version it was based on is still the current one. If another
    // edit has won in between, the undo loses even with a later version.
    if (op.kind == "undo" && !base_matches) wins = false;
    if (wins) held = Winner{op.version(), op.value};
  }
  return held;
}

std::optional<FakeCloud::Winner> FakeCloud::winner(std::string_view record,
                                                   std::string_view field) const {
  return winner_in(record, field, log_.size());
}

void FakeCloud::phone_edit(std::string_view record, std::string_view field,
                           catalog::sync::FieldValue value, std::string_view kind) {
  Operation op;
  op.device = "phone";
  op.ord = ++phone_ord_;
  op.id = catalog::sync::operation_id(op.device, op.ord);
  op.record = record;
  op.field = field;
  op.kind = kind;
  op.value = std::move(value);
  // Based on what the phone has seen and not on the log's end, so the edit can conflict with
  // entries that it has yet to read.
  const auto seen = winner_in(record, field, phone_seen_);
  if (seen) op.base = seen->version;
  op.wall = tick();
  op.count = 0;
  // An edit has to be later than the one it replaces. If the tick is not, it takes the seen wall
  // and the next count: a seen wall of 100 with count 2 gives 100 and 3.
  if (seen && op.version() <= seen->version) {
    op.wall = seen->version.wall;
    op.count = seen->version.count + 1;
  }
  log_.push_back({static_cast<std::int64_t>(log_.size()) + 1, op});
  seq_of_[op.id] = log_.back().seq;
  // The phone sees its own edit, and sometimes what came before it.
  if (std::bernoulli_distribution(0.5)(random_)) phone_seen_ = log_.size();
}

// The marker only takes up a sequence number, so that the log stays without holes; `pull` finds
// the snapshot under that number and delivers it in the marker's place.
void FakeCloud::phone_join(std::string record, json::Value snapshot) {
  const auto seq = static_cast<std::int64_t>(log_.size()) + 1;
  Operation marker;
  marker.id = "join@" + std::to_string(seq);
  marker.record = std::move(record);
  log_.push_back({seq, marker});
  joins_[seq] = std::move(snapshot);
}

FakeCloud::CloudResult<void> FakeCloud::ensure_library(std::string_view) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  return {};
}

FakeCloud::CloudResult<void> FakeCloud::register_device(std::string_view, std::string_view device) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  devices_.insert(std::string(device));
  return {};
}

FakeCloud::CloudResult<std::vector<Delivery>> FakeCloud::pull(std::string_view,
                                                              std::string_view device,
                                                              std::int64_t cursor) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  // A device has to be registered before it may pull.
  if (!devices_.contains(std::string(device))) return fail(Failure::rejected);
  if (happens(faults_.delayed)) return std::vector<Delivery>();
  std::int64_t from = cursor;
  // A cursor of 10 and a draw of 3 start again at entry 8. Stopping at zero keeps the index into
  // the log valid.
  if (happens(faults_.repeated)) {
    from = std::max<std::int64_t>(0, cursor - std::uniform_int_distribution<>(1, 5)(random_));
  }
  // The limit counts deliveries, not log entries, and a gap counts as one however many entries it
  // covers.
  const int limit = std::uniform_int_distribution<>(1, 12)(random_);
  std::vector<Delivery> deliveries;
  for (auto seq = from + 1;
       seq <= static_cast<std::int64_t>(log_.size()) && static_cast<int>(deliveries.size()) < limit;
       ++seq) {
    const LoggedOperation& entry = log_[seq - 1];
    if (const auto join = joins_.find(seq); join != joins_.end()) {
      deliveries.emplace_back(delivery::Join{seq, entry.op.record, join->second});
      continue;
    }
    if (!unfollowed_.contains(entry.op.record)) {
      deliveries.emplace_back(entry);
      continue;
    }
    auto* gap = deliveries.empty() ? nullptr : std::get_if<delivery::Gap>(&deliveries.back());
    // A gap grows only while entries follow on directly, and to 100 at most: one from 1 to 99
    // still takes 100, and 101 opens the next.
    if (gap && gap->to + 1 == seq && gap->to - gap->from < 99) {
      gap->to = seq;
    } else {
      deliveries.emplace_back(delivery::Gap{seq, seq});
    }
  }
  if (happens(faults_.crash)) throw Crash{};
  if (happens(faults_.lost_answer)) return fail(Failure::offline);
  return deliveries;
}

// Sending is idempotent by operation id: one that is already in the log gets its first sequence
// number back and is not added again.
FakeCloud::CloudResult<std::vector<Receipt>> FakeCloud::send(
    std::string_view, const std::vector<Operation>& operations) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  std::vector<Receipt> receipts;
  if (happens(faults_.clock_refused)) {
    // What it holds already it answers as before; the rest it refuses.
    for (const Operation& op : operations) {
      const auto known = seq_of_.find(op.id);
      if (known != seq_of_.end()) {
        receipts.push_back({op.id, known->second, std::nullopt});
      } else {
        // A refusal has no sequence number and carries the cloud's time instead.
        receipts.push_back({op.id, std::nullopt, tick()});
      }
    }
    return receipts;
  }
  for (const Operation& op : operations) {
    if (const auto known = seq_of_.find(op.id); known != seq_of_.end()) {
      receipts.push_back({op.id, known->second, std::nullopt});
      continue;
    }
    log_.push_back({static_cast<std::int64_t>(log_.size()) + 1, op});
    seq_of_[op.id] = log_.back().seq;
    // Keeps later ticks above every wall that was accepted.
    wall_ = std::max(wall_, op.wall);
    receipts.push_back({op.id, log_.back().seq, std::nullopt});
  }
  // The log has already changed here, so the operations stay although the caller gets no receipts;
  // a resend is answered from `seq_of_`.
  if (happens(faults_.crash)) throw Crash{};
  if (happens(faults_.lost_answer)) return fail(Failure::offline);
  // The flag is cleared as it is read, so one send is short. The operation without a receipt is
  // still in the log. A send that is refused or fails returns earlier and leaves the flag for the
  // next.
  if (std::exchange(answer_short_, false)) receipts.pop_back();
  return receipts;
}

FakeCloud::CloudResult<std::vector<std::pair<std::string, json::Value>>> FakeCloud::subscribe(
    std::string_view, std::string_view, const std::vector<std::string>&, std::int64_t) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  return std::vector<std::pair<std::string, json::Value>>();
}

FakeCloud::CloudResult<void> FakeCloud::unsubscribe(std::string_view, std::string_view,
                                                    const std::vector<std::string>&, std::int64_t) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  return {};
}

FakeCloud::CloudResult<void> FakeCloud::upload(std::string_view,
                                               catalog::companion::RenditionKind kind,
                                               std::string_view hash, ByteView bytes) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  // The kind is part of the key, so one hash can have a blob of each kind; `delete_` has to build
  // the same key.
  blobs_[std::string(name_of(kind)) + ":" + std::string(hash)] =
      Bytes(bytes.data(), bytes.data() + bytes.size());
  if (happens(faults_.lost_answer)) return fail(Failure::offline);
  return {};
}

FakeCloud::CloudResult<void> FakeCloud::delete_(std::string_view,
                                                catalog::companion::RenditionKind kind,
                                                std::string_view hash) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  blobs_.erase(std::string(name_of(kind)) + ":" + std::string(hash));
  return {};
}

FakeCloud::CloudResult<BootstrapPage> FakeCloud::cards_snapshot_page(
    std::string_view, std::optional<std::string_view> after, std::optional<std::int64_t> at) {
  ++calls_;
  if (happens(faults_.lost_request)) return fail(Failure::offline);
  // The first page notes the log's length, and a later page repeats the `at` it is given, so
  // entries added between pages don't move that point.
  BootstrapPage page{{}, std::nullopt, at.value_or(static_cast<std::int64_t>(log_.size()))};
  for (auto card = after ? cards_.upper_bound(std::string(*after)) : cards_.begin();
       card != cards_.end(); ++card) {
    // Checked only when a further card exists: exactly 100 cards give one page without `next`,
    // while 101 set it to the 100th key, after which the next page starts.
    if (page.records.size() == 100) {
      page.next = page.records.back().first;
      break;
    }
    page.records.emplace_back(card->first, card->second);
  }
  return page;
}

}  // namespace vorlen::testing
