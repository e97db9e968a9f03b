#pragma once

#include "native/bridge/app.h"

namespace vorlen::library {

// Rows of the open catalog changed. The interface reads again what it shows when `revision`
// advances, or when it may have missed an event. A change of decisions alone, as most are, leaves
// every photo in its folder: what counts the folders' photos need not be read again for it.
struct CatalogChanged {
  std::string catalog_id = "main";
  json::Decimal revision;
  bool decisions_only = false;
};
JSON_RECORD(CatalogChanged, catalog_id, revision, decisions_only);

// What a change announced may have changed.
enum class Changed { anything, decisions };

// Counts the changes that were announced in this run of the application, across libraries.
class CatalogRevision {
 public:
  explicit CatalogRevision(const App& app) : app_(app) {}

  std::uint64_t get() const { return revision_.copy(); }

  // Announces a committed change and answers its revision. The catalog lock may be held.
  std::uint64_t publish(Changed changed = Changed::anything) {
    const auto revision = revision_.lock();  // Held while sending, so that events leave in order.
    app_.emit(
        CatalogChanged{.revision = ++*revision, .decisions_only = changed == Changed::decisions});
    return *revision;
  }

 private:
  const App& app_;
  Guarded<std::uint64_t> revision_;
};

inline void publish_catalog_changed(const App& app) {
  app.state<CatalogRevision>().publish();
}

}  // namespace vorlen::library
