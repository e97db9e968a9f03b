#pragma once

#include <set>

#include "base/guarded.h"
#include "import/copy/layout.h"
#include "import/shoots/days.h"
#include "native/bridge/app.h"
#include "native/import/sources/source_dto.h"

namespace vorlen::import_ipc {

// The folders and cards that the interface knows by token.
struct SourceState {
  explicit SourceState(const Clock& clock) : tokens(clock) {}

  // The token's source, as long as it is still the folder that was chosen.
  BoundaryResult<import::SharedSource> verified(const std::string& token);

  // Walks the source and keeps what it found with the token, unless the walk was cancelled.
  std::shared_ptr<const import::SourcePlan> plan(const std::string& token,
                                                 const import::SharedSource& source);
  // What the last walk of the token's source found, so that whatever is said of the source agrees
  // with the counts that the sheet shows; a source that was never walked is walked now.
  std::shared_ptr<const import::SourcePlan> last_plan(const std::string& token,
                                                      const import::SharedSource& source);

  // What the token's plan found of its photos in the library: when those that a copy would bring
  // were taken, those that it would skip and the kinds of those it would bring, so that the
  // folders and the days shown for the copy are those that it makes.
  using Paths = std::set<std::string, std::less<>>;
  void keep_library_look(const std::string& token, import::CaptureHours taken, Paths in_library,
                         import::CopiedKinds brought);
  // The day under which a copy would file the token's photos, for days that begin at the hour.
  std::optional<std::int64_t> filing_day(const std::string& token, std::uint8_t boundary_hour);
  // Both kinds while the source has not been looked at.
  import::CopiedKinds copied_kinds(const std::string& token);
  std::shared_ptr<const Paths> in_library(const std::string& token);

  import::SourceTokens tokens;

 private:
  struct KeptPlan {
    std::weak_ptr<const import::SourceEntry> source;  // Gone once its token is given up.
    std::shared_ptr<const import::SourcePlan> plan;
    import::CaptureHours taken = {};
    std::shared_ptr<const Paths> in_library = {};
    std::optional<import::CopiedKinds> brought = {};
  };

  Guarded<std::map<std::string, KeptPlan>> plans_;
};

BoundaryResult<ImportSourceDto> register_path(App& app, const Path& folder);
BoundaryResult<ImportSourceDto> register_card(App& app, import::Card card);

// Logs the refusal.
BoundaryError source_refusal(import::SourceError error);

template <class T>
BoundaryResult<T> at_boundary(import::SourceResult<T> result) {
  return std::move(result).map_error(source_refusal);
}

// `import::verify_entry`, naming the folder's drive when it does not answer.
BoundaryResult<void> verify_source(const import::SourceEntry& entry);

}  // namespace vorlen::import_ipc
