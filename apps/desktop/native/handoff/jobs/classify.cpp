/*
 * Digs the root failure out of nested core errors, and answers nothing where no layer holds one.
 */
#include "native/handoff/jobs/classify.h"

namespace vorlen::handoff {
namespace {

std::optional<Failure> cause_of(const PublishError& error) {
  // Qualified, because the `cause_of` of this unnamed namespace hides the header's overloads from
  // plain lookup.
  if (const auto* ledger = error.as<LedgerError>()) return handoff::cause_of(*ledger);
  if (const auto* io = error.as<IoError>()) return classify(*io);
  return std::nullopt;
}

}  // namespace

std::optional<Failure> cause_of(const LedgerError& error) {
  if (error.sql) return classify(*error.sql);
  return std::nullopt;
}

std::optional<Failure> cause_of(const WriterError& error) {
  if (const auto* ledger = error.as<LedgerError>()) return cause_of(*ledger);
  // Errors can nest: a writer error holding a publish error that holds a ledger error with `sql`
  // set ends as the classified SQL error.
  if (const auto* publish = error.as<PublishError>()) return cause_of(*publish);
  if (const auto* io = error.as<IoError>()) return classify(*io);
  if (const auto* source = error.as<files::SourceGuardError>()) return classify(*source);
  // Unreadable source data is expected to occur, whereas an invalid manifest below is reported as
  // a defect.
  if (error.as<json::Error>() != nullptr || error.is(WriterFault::invalid_source_xmp)) {
    return Failure::expected(ErrorCode::corrupt_data);
  }
  if (error.is(WriterFault::invalid_manifest)) return Failure::defect(ErrorCode::internal);
  return std::nullopt;
}

std::optional<Failure> cause_of(const SnapshotError& error) {
  if (error.sql) return classify(*error.sql);
  return std::nullopt;
}

}  // namespace vorlen::handoff
