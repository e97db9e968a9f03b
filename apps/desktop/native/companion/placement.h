#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/sqlite/connection.h"
#include "catalog/companion/phone_placement.h"
#include "catalog/store/catalog_connection.h"
#include "files/library_roots.h"
#include "native/companion/cloud/http_cloud.h"

// Placing the originals of phone shoots that the user chose to keep on this computer.
namespace vorlen::companion_ipc {

inline constexpr std::chrono::seconds root_retry{30};
inline constexpr std::chrono::seconds root_open_limit{2};

// A root made for placed originals, which the open library's roots do not know yet.
struct PendingRoot {
  catalog::phone_placement::PlacedRoot root;
  std::uint64_t library_opening = 0;  // Which opening of a library it belongs to.
  Instant next_try{};
  struct Opening;
  std::shared_ptr<Opening> opening;  // The opening under way, if any.
};

enum class Registered { registered, again, gave_up };

// Opens the root on a "root-open" thread of its own and gives it to `roots`, waiting at most
// `limit`. Gives up when another opening of a library is open, even of a catalog at the same
// path, or the root is no longer what was placed.
Registered register_new_root_with(sqlite::Connection& db, std::uint64_t opening,
                                  const files::LibraryRoots& roots, PendingRoot& pending,
                                  Duration limit);

class PendingRoots {
 public:
  void add(catalog::phone_placement::PlacedRoot root, std::uint64_t opening, Instant now);
  // Tries every root that is due, and keeps those that must be tried again 30 s from now.
  void retry(sqlite::Connection& db, std::uint64_t opening, const files::LibraryRoots& roots,
             Instant now, Duration limit = root_open_limit);
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<PendingRoot> entries_;
};

struct PlacementEnv {
  // The round's connection. The placement lets it go while it looks at folders, and takes it again
  // through `again` for the rows, which gives none once the round's library has been left.
  std::optional<catalog::CatalogConnection>& db;
  std::function<std::optional<catalog::CatalogConnection>()> again;
  std::string_view library;
  std::uint64_t opening;  // Of the open library.
  companion_cloud::HttpCloud& cloud;
  PendingRoots& pending;
  const Clock& clock;
};

// Places what is left of every shoot being placed. Answers whether any photo was placed.
bool place_shoots(const PlacementEnv& env, const CancellationToken& stop);

}  // namespace vorlen::companion_ipc
