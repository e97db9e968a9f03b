#pragma once

#include "base/json/value.h"
#include "handoff/ledger/error.h"
#include "handoff/metadata/embed.h"
#include "handoff/rendition/error.h"

namespace vorlen::handoff {

// An error that is one of several others.
template <class... Causes>
struct OneOf {
  std::variant<Causes...> cause;

  template <class Cause>
    requires(std::same_as<Cause, Causes> || ...)
  OneOf(Cause error) : cause(std::move(error)) {}

  // Null when the cause is another.
  template <class Cause>
  const Cause* as() const {
    return std::get_if<Cause>(&cause);
  }
  template <class Cause>
  bool is(Cause wanted) const {
    return as<Cause>() != nullptr && *as<Cause>() == wanted;
  }
};

enum class PublishFault {
  state,
  collision,         // The photo's group has been blocked.
  skipped_existing,  // The sidecar has been skipped.
  verify_failed,
  final_changed,
  identity_unavailable,
  not_answering,  // A drive that the output is read from or written to did not answer in time.
};

struct PublishError : OneOf<PublishFault, DestinationError, LedgerError, IoError> {
  using OneOf::OneOf;
  std::string message() const;
};

template <class T>
using PublishResult = Result<T, PublishError>;

enum class WriterFault {
  manifest_changed,
  source_changed,
  active_publisher,
  invalid_manifest,
  invalid_source_xmp,
};

struct WriterError
    : OneOf<WriterFault, LedgerError, DestinationError, PublishError, files::SourceGuardError,
            EmbedError, RenditionError, IoError, json::Error> {
  using OneOf::OneOf;
  WriterError(const sqlite::Error& error) : OneOf(LedgerError(error)) {}
  std::string message() const;
};

template <class T>
using WriterResult = Result<T, WriterError>;

}  // namespace vorlen::handoff
