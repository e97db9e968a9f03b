#pragma once

#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/sqlite/connection.h"
#include "files/library_roots.h"
#include "import/error.h"
#include "import/sources/volume.h"

namespace vorlen::preview {
class InitialQueue;
struct QueuedLibrary;
}  // namespace vorlen::preview

namespace vorlen::import {

using files::RootHandle;

// All that an import needs of the application around it. It is called on the job's thread.
class ImportEnv {
 public:
  virtual ~ImportEnv() = default;

  // Runs `work` on the catalog's writer, under its lock. Answers false, without running it, when
  // the library that the work belongs to is not open. `work` must not call this again.
  virtual bool with_catalog(const std::function<void(sqlite::Connection&)>& work) = 0;
  // Why not, for a root that is not open.
  virtual files::SourceResult<RootHandle> root_handle(std::int64_t root_id) = 0;
  // Null if no previews are wanted.
  virtual preview::InitialQueue* preview_queue() = 0;
  // The library that the job serves, for the requests to that queue; nothing once it is left.
  virtual std::optional<preview::QueuedLibrary> preview_library() = 0;
  // Told of each new photo just before it is submitted to that queue.
  virtual void preview_queued(std::string_view /*uid*/) {}
  // Told after a batch's photos were. If the queue was full, the host has to find the rest itself.
  virtual void previews_submitted(bool /*some_deferred*/) {}
  // Told of the bytes of each file that was copied, or found at the destination already.
  virtual void copy_bytes_completed(std::uint64_t /*bytes*/) {}
  virtual VolumeRules volume_detector() { return VolumeRules(); }
  virtual void catalog_changed() = 0;
  // Told of a photo whose file another program edited in place, once it is taken in as it is now,
  // so that its previews are made again from it. The catalog is not held.
  virtual void original_taken_in(std::string_view /*uid*/) {}
  virtual bool source_gone(const files::Dir& folder) { return root_is_gone(folder); }
  virtual const Clock& clock() const { return system_clock(); }
};

// `with_catalog` for work with a result, whose error becomes the import's.
template <class Work>
auto with_conn(ImportEnv& env, const Work& work) {
  using Value = typename std::invoke_result_t<Work, sqlite::Connection&>::value_type;
  ImportResult<Value> result = fail(ImportError::no_catalog());
  env.with_catalog([&](sqlite::Connection& db) {
    result = work(db).map_error([](const auto& error) { return ImportError(error); });
  });
  return result;
}

}  // namespace vorlen::import
