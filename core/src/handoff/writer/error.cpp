/*
 * Turns the writer's errors into text for people. Both message() methods visit the cause that the
 * error holds: a fault enum is looked up in a message_of switch, and an error class is asked for
 * its own message.
 */
#include "handoff/writer/error.h"

namespace vorlen::handoff {
namespace {

std::string_view message_of(PublishFault fault) {
  switch (fault) {
    case PublishFault::state: return "output record is not in the expected state";
    case PublishFault::collision:
      return "a name was taken after planning; the photo group is blocked";
    case PublishFault::skipped_existing:
      return "an existing source sidecar was skipped; make a package to write this metadata";
    case PublishFault::verify_failed: return "readback did not match the written bytes";
    case PublishFault::final_changed: return "the final output is missing or changed";
    case PublishFault::identity_unavailable: return "file identity is unavailable";
    case PublishFault::not_answering: return "a drive did not answer in time";
  }
  // The switch has no default and returns for each enumerator. A new fault needs its own case,
  // since getting here is undefined behaviour.
  std::unreachable();
}

std::string_view message_of(WriterFault fault) {
  switch (fault) {
    case WriterFault::manifest_changed: return "the frozen hand-off manifest is missing or changed";
    case WriterFault::source_changed: return "the source changed after planning";
    case WriterFault::active_publisher: return "this job already has an active publisher";
    case WriterFault::invalid_manifest: return "invalid writer manifest";
    case WriterFault::invalid_source_xmp:
      return "source XMP is malformed or uses unsupported XML declarations";
  }
  std::unreachable();
}

// A generic lambda, so that one visitor serves both variants. A nested PublishError goes through
// its own message() and so keeps its prefix.
constexpr auto text_of = []<class Cause>(const Cause& cause) {
  if constexpr (std::is_enum_v<Cause>) {
    return std::string(message_of(cause));
  } else {
    return std::string(std::invoke(&Cause::message, cause));
  }
};

}  // namespace

std::string PublishError::message() const {
  // Only an IoError gets the prefix; the other causes are given as they are.
  return (as<IoError>() != nullptr ? "file operation failed: " : "") + std::visit(text_of, cause);
}

std::string WriterError::message() const {
  return std::visit(text_of, cause);
}

}  // namespace vorlen::handoff
