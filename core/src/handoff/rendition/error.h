#pragma once

#include "handoff/metadata/segments.h"
#include "preview/error.h"

namespace vorlen::handoff {

struct RenditionError {
  enum class Kind {
    source,
    decode,
    codec,
    metadata,
    color,
    cmyk_profile,
    raw_metadata_limited,
    unsupported,
    size,
    preview_too_small,  // The camera's preview stands in for the sensor data, and is a thumbnail.
  };

  Kind kind;
  std::string message;

  // Only for the kinds that carry nothing.
  RenditionError(Kind kind);
  RenditionError(Kind kind, std::string message) : kind(kind), message(std::move(message)) {}
  RenditionError(Malformed) : RenditionError(Kind::metadata) {}
  RenditionError(const files::SourceGuardError& error)
      : kind(Kind::source), message(error.message()) {}
  RenditionError(const preview::PreviewError& error) : kind(Kind::decode), message(error.message) {}
  RenditionError(const preview::RawFfiError& error) : kind(Kind::codec), message(error.message) {}
};

template <class T>
using RenditionResult = Result<T, RenditionError>;

}  // namespace vorlen::handoff
