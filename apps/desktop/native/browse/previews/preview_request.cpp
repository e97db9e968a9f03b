/*
 * Turns a preview path and its query into a checked request, and builds the entity tag for its
 * answer. Segments are counted before they are read, and the first check that fails decides the
 * message of the refusal.
 */
#include "native/browse/previews/preview_request.h"

#include <fmt/core.h>

#include "preview/cache_layout.h"

namespace vorlen::image_protocol {
namespace {

using preview::PreviewVariant;

auto refuse(std::string message) {
  return fail(scheme::Refusal::bad_request(std::move(message)));
}

std::optional<PreviewVariant> variant_of(const std::optional<std::string>& query) {
  // The whole query is compared, so "source=raw&x=1" matches neither form and is refused.
  if (!query || query == "source=jpg") return PreviewVariant::jpeg;
  if (query == "source=raw") return PreviewVariant::raw;
  return std::nullopt;
}

}  // namespace

Result<PreviewRequest, scheme::Refusal> PreviewRequest::parse(
    const platform::SchemeRequest& request) {
  std::string_view path = request.path;
  while (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> at = text::split(path, '/');
  // The revision of previews that were made again only tells their path from the one before.
  if (at.size() == 5 && text::parse_integer<std::int64_t>(at[2]).value_or(0) > 0) {
    // "/preview/7/3/ab/full" becomes "/preview/7/ab/full" here. With a 0 in place of the 3 the
    // five segments stay, and the path is refused.
    at.erase(at.begin() + 2);
  }
  if (at.empty() || at[0] != "preview") {
    return refuse("unknown path; expected /preview/<id>/<uid>/<size>");
  }
  if (at.size() < 2) return refuse("missing image id");
  if (at.size() < 3) return refuse("missing image uid");
  if (at.size() < 4) return refuse("missing size");
  if (!preview::is_valid_key(at[2])) return refuse("image uid is not valid");
  if (at.size() > 4) return refuse("too many path segments");

  // Text that is no number becomes 0, and so shares the refusal of ids below 1.
  const std::int64_t id = text::parse_integer<std::int64_t>(at[1]).value_or(0);
  if (id < 1) return refuse("image id must be a positive integer");
  const auto kind = from_name<preview::PreviewKind>(at[3]);
  if (!kind) return refuse(R"(size must be "thumb" or "full")");
  const std::optional<PreviewVariant> variant = variant_of(request.query);
  if (!variant) return refuse("invalid source");
  return PreviewRequest{id, {std::string(at[2]), *kind, *variant}};
}

// The generation is part of the tag, so once photos are forgotten, tags given out earlier no
// longer match, even for photos that stayed.
std::string PreviewRequest::entity_tag(std::uint64_t cache_generation) const {
  return fmt::format(R"("{}-{}-{}-{}-{}-{}")", preview::current_version, cache_generation, image_id,
                     key.uid, name_of(key.kind), text::pascal_case(name_of(key.variant)));
}

}  // namespace vorlen::image_protocol
