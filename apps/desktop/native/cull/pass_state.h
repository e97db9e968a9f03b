#pragma once

#include "catalog/edits/pass.h"
#include "native/library/writer.h"

namespace vorlen::cull {

// The one cull pass of the application. It reads on a connection of its own, which holds the
// library, so that connection goes when the library is left; the pass itself is still told about
// until it is next used, which ends it. Its lock is taken before the catalog's.
class PassState {
 public:
  explicit PassState(library::CatalogState& catalog);

  // Replaces any other pass, unless it fails.
  BoundaryResult<catalog::PassProgress> start(const std::string& shoot_uid,
                                              catalog::PassScope scope);
  void cancel(std::string_view pass_uid);

  // Of the shoot's pass, unless it is finished.
  std::optional<catalog::PassProgress> running_on(std::string_view shoot_uid) const;
  // Whether a pass is under way: one not finished, of a library still open. A pass that ended
  // holds nothing off, although it is still told about until it is next used.
  bool has_pass_under_way() const;

  // The result of `work(session, reader)`; `not_found` unless this is the pass that is held, and
  // its library is still open.
  template <class Work>
  auto with_active_pass(std::string_view pass_uid, Work work)
      -> std::invoke_result_t<Work, catalog::PassSession&, sqlite::Connection&> {
    const auto held = pass_.lock();
    std::optional<ActivePass>& pass = *held;
    if (!pass || pass->session.progress().pass_uid != pass_uid) {
      return fail(ImportErrorCode::not_found);
    }
    if (!pass->reader) {
      pass.reset();
      return fail(ImportErrorCode::not_found);
    }
    return work(pass->session, *pass->reader);
  }

 private:
  struct ActivePass {
    catalog::PassSession session;
    std::optional<catalog::CatalogConnection> reader;  // Until its library is left.
  };

  library::CatalogState& catalog_;
  Guarded<std::optional<ActivePass>> pass_;
};

}  // namespace vorlen::cull
