/*
 * Builds the errors that the job commands answer and the two ways they reach the catalog.
 * Conversions end in `JobFail::as`, which writes the diagnostic line and pairs the code with its
 * cause. The site travels along as a parameter, so the line names the calling command and not a
 * helper here.
 */
#include "native/handoff/jobs/error.h"

namespace vorlen::handoff {

Failure classify(HandoffJobError code) {
  using enum HandoffJobError;
  switch (code) {
    case no_catalog_open: return Failure::expected(ErrorCode::library_unavailable);
    case invalid_request: return Failure::defect(ErrorCode::invalid_input);
    case destination_refused: return Failure::expected(ErrorCode::permission_denied);
    case destination_cannot_rename_safely:
    case writer_failed: return Failure::expected(ErrorCode::io);
    case plan_changed: return Failure::expected(ErrorCode::conflict);
    case destination_not_answering: return Failure::expected(ErrorCode::timeout);
    // Takes the codes not named above, such as `job_busy` and `consent_required`; a code added to
    // the enum also lands here without a compiler warning.
    default: return Failure::expected(ErrorCode::unavailable);
  }
}

JobError JobFail::operator()(const DestinationError& error) const {
  // Replaces the code chosen by the caller but keeps its site. An error without a location
  // compares unequal and keeps the caller's code.
  if (error.location == files::LocationError::cannot_publish_safely) {
    return JobFail(HandoffJobError::destination_cannot_rename_safely, site_).as("DestinationError");
  }
  return as("DestinationError");
}

JobError JobFail::as(std::string_view detail, std::optional<Failure> cause) const {
  diagnose(detail, site_);
  return {code_, cause};
}

JobResult<library::Writer> lock_catalog(library::CatalogState& catalog, Site site) {
  return library::Writer::lock(catalog).map_error([&](library::NoCatalog) {
    return job_fail(HandoffJobError::no_catalog_open, site).as("none");
  });
}

JobResult<catalog::CatalogConnection> own_reader(library::CatalogState& catalog, Site site) {
  SqlResult<std::optional<catalog::CatalogConnection>> opened = catalog.open_reader();
  if (!opened) return fail(job_fail(HandoffJobError::writer_failed, site)(opened.error()));
  // Success with an empty optional means that no catalog is open, which is told apart from the SQL
  // failure above.
  if (!*opened) return fail(job_fail(HandoffJobError::no_catalog_open, site).as("none"));
  (*opened)->set_busy_timeout(library::reader_patience);
  return std::move(**opened);
}

}  // namespace vorlen::handoff
