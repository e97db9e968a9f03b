#pragma once

#include "native/browse/scheme/refusal.h"
#include "preview/store/preview_store.h"

namespace vorlen::image_protocol {

// /preview/<id>/<uid>/<thumb or full>, with ?source=jpg or ?source=raw. The uid keeps the page from
// showing another library's photo of the same id.
struct PreviewRequest {
  std::int64_t image_id = 0;
  preview::PreviewKey key;

  static Result<PreviewRequest, scheme::Refusal> parse(const platform::SchemeRequest& request);

  // With its quotes.
  std::string entity_tag(std::uint64_t cache_generation) const;

  bool operator==(const PreviewRequest&) const = default;
};

}  // namespace vorlen::image_protocol
