#pragma once

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalog/companion/cloud_port.h"

namespace vorlen::testing {

// A cloud library in memory: its log, its blobs, and a phone that edits through it. The log is
// merged field by field as the cloud's own readers would, so a test can ask what won.
class FakeCloud final : public catalog::companion_job::CloudPort {
 public:
  using Failure = catalog::companion_job::CloudFailure;
  template <class T>
  using CloudResult = catalog::companion_job::CloudResult<T>;

  // The chances of what goes wrong with each call.
  struct Faults {
    double lost_request = 0;   // Never arrives: nothing happens.
    double lost_answer = 0;    // Arrives and is done, but the answer is lost.
    double repeated = 0;       // A pull delivers some entries again that were delivered before.
    double delayed = 0;        // A pull finds nothing yet.
    double clock_refused = 0;  // A send is refused for its clock.
    double crash = 0;          // The computer dies while it waits for the answer.
  };

  // Thrown for a crash: whatever the computer had not committed is lost.
  struct Crash {};

  struct Winner {
    catalog::sync::Version version;
    catalog::sync::FieldValue value;
  };

  explicit FakeCloud(std::uint32_t seed = 1) : random_(seed) {}

  void set_faults(Faults faults) { faults_ = faults; }
  // Records that concern shoots the computer does not follow; they reach it as gaps.
  void set_unfollowed(std::set<std::string> records) { unfollowed_ = std::move(records); }

  // The next send answers one receipt short.
  void answer_next_send_short() { answer_short_ = true; }
  // A card decision that the phone made, as the cloud lists it.
  void add_card(std::string uid, json::Value snapshot) {
    cards_[std::move(uid)] = std::move(snapshot);
  }

  // A photo that the phone took joins a shoot that the computer follows.
  void phone_join(std::string record, json::Value snapshot);

  // The phone's own edit, based on what it has seen of the log so far.
  void phone_edit(std::string_view record, std::string_view field, catalog::sync::FieldValue value,
                  std::string_view kind = "set");
  // The phone reads the log up to its end.
  void phone_catch_up() { phone_seen_ = log_.size(); }

  // What the log holds for the field now.
  std::optional<Winner> winner(std::string_view record, std::string_view field) const;
  const std::vector<catalog::sync::LoggedOperation>& log() const { return log_; }
  std::int64_t cloud_wall() const { return wall_; }
  const std::map<std::string, Bytes>& blobs() const { return blobs_; }
  int calls() const { return calls_; }

  CloudResult<void> ensure_library(std::string_view library) override;
  CloudResult<void> register_device(std::string_view library, std::string_view device) override;
  CloudResult<std::vector<catalog::companion_job::Delivery>> pull(std::string_view library,
                                                                  std::string_view device,
                                                                  std::int64_t cursor) override;
  CloudResult<std::vector<catalog::companion_job::Receipt>> send(
      std::string_view library, const std::vector<catalog::sync::Operation>& operations) override;
  CloudResult<std::vector<std::pair<std::string, json::Value>>> subscribe(
      std::string_view library, std::string_view device, const std::vector<std::string>& shoots,
      std::int64_t cursor) override;
  CloudResult<void> unsubscribe(std::string_view library, std::string_view device,
                                const std::vector<std::string>& remaining,
                                std::int64_t cursor) override;
  CloudResult<void> upload(std::string_view library, catalog::companion::RenditionKind kind,
                           std::string_view hash, ByteView bytes) override;
  CloudResult<void> delete_(std::string_view library, catalog::companion::RenditionKind kind,
                            std::string_view hash) override;
  CloudResult<catalog::companion_job::BootstrapPage> cards_snapshot_page(
      std::string_view library, std::optional<std::string_view> after,
      std::optional<std::int64_t> at) override;

 private:
  bool happens(double chance) { return chance > 0 && std::bernoulli_distribution(chance)(random_); }
  std::optional<Winner> winner_in(std::string_view record, std::string_view field,
                                  std::size_t entries) const;
  std::int64_t tick();

  std::mt19937 random_;
  Faults faults_;
  std::set<std::string> unfollowed_;
  std::vector<catalog::sync::LoggedOperation> log_;
  std::map<std::string, std::int64_t> seq_of_;
  std::map<std::string, Bytes> blobs_;
  std::set<std::string> devices_;
  std::int64_t wall_ = 1'800'000'000'000;  // The cloud's clock, ahead of the computer's.
  std::int64_t phone_ord_ = 0;
  std::size_t phone_seen_ = 0;
  int calls_ = 0;
  bool answer_short_ = false;
  std::map<std::string, json::Value> cards_;
  std::map<std::int64_t, json::Value> joins_;
};

}  // namespace vorlen::testing
