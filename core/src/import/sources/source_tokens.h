#pragma once

#include <map>
#include <memory>

#include "base/clock.h"
#include "base/guarded.h"
#include "import/sources/source.h"

namespace vorlen::import {

using SharedSource = std::shared_ptr<const SourceEntry>;

// The sources that the interface may name, each under an opaque token for ten minutes. At most 16
// are kept; one that is dropped has its cancellation set.
class SourceTokens {
  struct Held {
    SharedSource source;
    Instant registered;
  };

 public:
  // A source taken out while its import starts. Unless that is committed, it goes back.
  class Reserved {
   public:
    Reserved(Reserved&& other) noexcept;
    Reserved& operator=(Reserved&&) = delete;
    ~Reserved();

    const SourceEntry& entry() const { return *held_.source; }
    void commit() { registry_ = nullptr; }

   private:
    friend class SourceTokens;
    Reserved(SourceTokens& registry, std::string token, Held held)
        : registry_(&registry), token_(std::move(token)), held_(std::move(held)) {}

    SourceTokens* registry_;
    std::string token_;
    Held held_;
  };

  explicit SourceTokens(const Clock& clock = system_clock()) : clock_(clock) {}

  // Answers the new token.
  std::string add(SharedSource source);
  SourceResult<SharedSource> get(const std::string& token);
  SourceResult<Reserved> reserve(const std::string& token);
  void discard(const std::string& token);
  // Gives up every source at or beneath `folder`, as before it is unmounted.
  void discard_within(const Path& folder);

 private:
  using Entries = std::map<std::string, Held>;

  Locked<Entries> unexpired();
  void put_back(std::string token, Held held);

  const Clock& clock_;
  Guarded<Entries> entries_;  // Tokens are ordered by time, so the first is the oldest.
};

}  // namespace vorlen::import
