/*
 * Turns the path and query of a picture-scheme request into a TileRequest, or refuses it.
 * TileRequest::parse has parse_path pick the picture and, for a tile, its address, and then lets
 * apply_query choose between JPEG and RAW and note a prefetch. The helpers answer nullopt for text
 * that does not fit, and parse turns that into a refusal.
 */
#include "native/browse/tiles/tile_request.h"

#include "base/text.h"

namespace vorlen::tile_protocol {
namespace {

using preview::TileAddress;
using Segments = std::vector<std::string_view>;

bool strip_suffix(std::string_view& text, std::string_view suffix) {
  if (!text.ends_with(suffix)) return false;
  text.remove_suffix(suffix.size());
  return true;
}

std::optional<std::int64_t> positive_id(std::string_view digits) {
  const auto id = text::parse_integer<std::int64_t>(digits);
  return text::is_decimal(digits) && id > 0 ? id : std::nullopt;
}

// An empty optional compares below any number, so a failed parse passes the test against `max` and
// is returned as the empty result it is.
std::optional<std::uint32_t> bounded_num(std::string_view digits, std::uint32_t max) {
  const auto number = text::parse_integer<std::uint32_t>(digits);
  return text::is_decimal(digits) && number <= max ? number : std::nullopt;
}

std::optional<TileRequest> descriptor_request(std::string_view id_text) {
  const std::optional<std::int64_t> id = positive_id(id_text);
  if (!id) return std::nullopt;
  return TileRequest{{*id}};
}

std::optional<TileRequest> tile_request(std::string_view id, std::string_view level_text,
                                        std::string_view column_text, std::string_view row_text) {
  std::optional<TileRequest> request = descriptor_request(id);
  const auto level = bounded_num(level_text, TileAddress::max_level);
  const auto column = bounded_num(column_text, TileAddress::max_index);
  const auto row = bounded_num(row_text, TileAddress::max_index);
  if (!request || !level || !column || !row) return std::nullopt;
  request->tile = {*level, *column, *row};
  return request;
}

std::optional<TileRequest> parse_path(std::string_view path) {
  if (!TileRequest::is_meant_by(path)) return std::nullopt;
  Segments at = text::split(path.substr(1), '/');
  // The revision of the photo's pictures only tells a tile from one of the file as it was.
  if (at[0] == "tile" && at.size() == 6 && positive_id(at[2])) at.erase(at.begin() + 2);
  // With a revision, /tile/42/7/3/1/2 has six segments; the 7 has been erased by now, which leaves
  // id 42, level 3, column 1 and row 2.
  if (at[0] == "tile")
    return at.size() == 5 ? tile_request(at[1], at[2], at[3], at[4]) : std::nullopt;
  if (at.size() == 2 && strip_suffix(at[1], ".dzi")) return descriptor_request(at[1]);

  // The suffixes are cut from the segments in place, so /dzi/42_files/3/1_2.jpg leaves "42" and
  // "1_2" to be read as numbers.
  if (at.size() != 4 || !strip_suffix(at[1], "_files") || !strip_suffix(at[3], ".jpg")) {
    return std::nullopt;
  }
  const Segments place = text::split(at[3], '_');
  return place.size() == 2 ? tile_request(at[1], at[2], place[0], place[1]) : std::nullopt;
}

// The text is compared whole, so another order or an unknown parameter is refused. For a
// descriptor, "prefetch=1" alone is widened to the JPEG form and then cut back to "source=jpg".
// For a tile the suffix stays on, and the last comparison fails.
bool apply_query(std::string_view query, TileRequest& request) {
  const bool may_prefetch = !request.tile;
  if (may_prefetch && query == "prefetch=1") query = "source=jpg&prefetch=1";
  request.prefetch = may_prefetch && strip_suffix(query, "&prefetch=1");
  request.picture.raw = query == "source=raw";
  return request.picture.raw || query == "source=jpg";
}

}  // namespace

std::optional<PictureId> PictureId::parse(std::string_view text) {
  const bool raw = strip_suffix(text, ":raw");
  const std::optional<std::int64_t> id = positive_id(text);
  if (!id) return std::nullopt;
  return PictureId{*id, raw};
}

bool TileRequest::is_meant_by(std::string_view path) {
  return path.starts_with("/dzi/") || path.starts_with("/tile/");
}

Result<TileRequest, scheme::Refusal> TileRequest::parse(const platform::SchemeRequest& request) {
  using scheme::Refusal;
  // The path is judged before the method, so a malformed path answers as a bad request even when
  // the method is wrong too. Without a query the defaults stand: the JPEG, and no prefetch.
  std::optional<TileRequest> parsed = parse_path(request.path);
  if (!parsed) return fail(Refusal::bad_request("Invalid tile request"));
  if (request.method != "GET") return fail(Refusal{405, "bad_request", "GET required"});
  if (request.query && !apply_query(*request.query, *parsed)) {
    return fail(Refusal::bad_request("Invalid prefetch hint"));
  }
  return *parsed;
}

}  // namespace vorlen::tile_protocol
