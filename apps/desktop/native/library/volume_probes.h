#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/guarded.h"
#include "base/thread.h"

namespace vorlen::library {

// A claim on one look at a volume. It ends with its last copy.
using VolumeProbe = std::shared_ptr<void>;

// What a look at a folder does with what it finds: tells its caller alone, or installs it as the
// root's folder, even once its caller has given up waiting for it.
enum class Outcome { told, installed };

// Keeps a drive that does not answer from collecting one more waiting thread with every refresh.
// Root ids start afresh in every catalog, so what it knows is of the library that is open: the
// looks begun in another go on under that library's name, and tell nothing of this one's folders.
class VolumeProbes {
 public:
  // For the library that has just been opened in place of another: what was to run once a look
  // of the one before ends was meant for that library's folders, and is dropped.
  void next_library() const {
    std::vector<Task> dropped;
    const auto looks = in_flight_->lock();
    ++looks->library;
    for (auto& [key, look] : looks->by_key) dropped.push_back(std::move(look.then));
  }

  // Null while the same look is still under way; the caller then does without.
  VolumeProbe claim_root(std::int64_t root_id) const { return claim(root_id); }
  VolumeProbe claim_all_roots() const { return claim(std::nullopt); }

  // Tells of the look at the root that is under way that its caller gave up waiting for it, and
  // whether the look still installs what it finds.
  void mark_unanswered(std::int64_t root_id, Outcome outcome = Outcome::told) const {
    const auto looks = in_flight_->lock();
    if (const auto look = looks->find(root_id); look != looks->by_key.end()) {
      look->second.unanswered = true;
      look->second.outcome = outcome;
    }
  }
  // Whether a look at the root is under way that its caller gave up waiting for: its drive is
  // there, but does not answer.
  bool is_unanswered(std::int64_t root_id) const {
    const auto looks = in_flight_->lock();
    const auto look = looks->find(root_id);
    return look != looks->by_key.end() && look->second.unanswered;
  }
  // Has `then` run once the look at the root that its caller gave up waiting for has ended, on the
  // thread that ends it, in place of any that was to run then before, unless the look installs
  // what it finds itself. Answers false, running nothing, when no such look is under way.
  bool after_unanswered_look(std::int64_t root_id, Task then) const {
    const auto looks = in_flight_->lock();
    const auto look = looks->find(root_id);
    if (look == looks->by_key.end() || !look->second.unanswered) return false;
    if (look->second.outcome == Outcome::told) look->second.then = std::move(then);
    return true;
  }

 private:
  // The opening of the library that the look is of, and its root, or all of them.
  using Key = std::pair<std::uint64_t, std::optional<std::int64_t>>;
  struct Look {
    bool unanswered = false;  // Whether its caller gave up waiting for it.
    Outcome outcome = Outcome::told;
    Task then;
  };
  struct Looks {
    std::uint64_t library = 0;
    std::map<Key, Look> by_key;

    std::map<Key, Look>::iterator find(std::optional<std::int64_t> root_id) {
      return by_key.find({library, root_id});
    }
  };

  VolumeProbe claim(std::optional<std::int64_t> root_id) const {
    Key key;
    {
      const auto looks = in_flight_->lock();
      key = {looks->library, root_id};
      if (!looks->by_key.try_emplace(key).second) return nullptr;
    }
    return {in_flight_.get(), [looks = in_flight_, key](void*) { end(*looks, key); }};
  }

  // What is to run once the look has ended runs after it has, so that it may look again itself.
  static void end(Guarded<Looks>& looks, Key key) {
    Task then;
    {
      const auto in_flight = looks.lock();
      const auto look = in_flight->by_key.find(key);
      then = std::move(look->second.then);
      in_flight->by_key.erase(look);
    }
    if (then) then();
  }

  std::shared_ptr<Guarded<Looks>> in_flight_ = std::make_shared<Guarded<Looks>>();
};

}  // namespace vorlen::library
