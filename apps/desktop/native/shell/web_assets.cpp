/*
 * Serves the interface's files out of a single pack held in memory. The constructor reads the
 * index on the pack's first line and maps each path to its slice of compressed bytes. A request is
 * then turned into a few candidate paths, and the first one that unpacks is the answer. Files are
 * unpacked anew on each request, and HTML answers also carry the content policy built from the
 * index.
 */
#include "native/shell/web_assets.h"

#include <brotli/decode.h>
#include <fmt/core.h>

#include "base/json/record.h"
#include "native/net/url.h"

namespace vorlen::shell {
namespace {

struct PackedFile {
  std::string path;
  std::size_t size = 0;
  std::size_t packed_size = 0;
};
JSON_RECORD(PackedFile, path, size, packed_size);

// The pack's first line. The files' Brotli streams follow it, in this order.
struct PackIndex {
  std::string script_hash;
  std::vector<PackedFile> files;
};
JSON_RECORD(PackIndex, script_hash, files);

// The match is case-sensitive: "/app.js" is text/javascript, but "/APP.JS" falls through to the
// generic type.
std::string content_type_of(std::string_view path) {
  constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},  {".webp", "image/webp"},
      {".png", "image/png"},         {".woff2", "font/woff2"},   {".ttf", "application/font-sfnt"}};
  for (const auto& [ending, type] : types) {
    if (path.ends_with(ending)) return std::string(type);
  }
  return "application/octet-stream";
}

}  // namespace

WebAssets::WebAssets(std::string_view pack) {
  std::size_t offset = pack.find('\n') + 1;
  const PackIndex index = json::read<PackIndex>(pack.substr(0, offset)).value();
  // Offsets are not stored but summed, so the index must keep the streams' order. With a first
  // line of 200 bytes and packed sizes of 50 and 30, the streams start at 200 and 250.
  for (const PackedFile& file : index.files) {
    entries_.emplace(file.path, Entry{file.size, pack.substr(offset, file.packed_size)});
    offset += file.packed_size;
  }
  // The hash lets the one matching inline script run, which 'self' alone would block.
  policy_ = fmt::format(
      "default-src 'self'; img-src 'self' vrn: http://vrn.localhost data:; "
      "style-src 'self' 'unsafe-inline'; script-src 'self' 'sha256-{}'; "
      "connect-src 'self' ipc: http://ipc.localhost vrn: http://vrn.localhost",
      index.script_hash);
}

std::optional<Bytes> WebAssets::find(std::string_view path) const {
  const auto found = entries_.find(path);
  if (found == entries_.end()) return std::nullopt;
  const ByteView compressed = found->second.compressed;
  // The index's size must be the unpacked length, as a stream that needs more room than this
  // buffer fails to decode.
  Bytes contents(found->second.size);
  std::size_t size = contents.size();
  const auto result =
      BrotliDecoderDecompress(compressed.size(), compressed.data(), &size, contents.data());
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return contents;
}

platform::SchemeResponse WebAssets::serve(const platform::SchemeRequest& request) const {
  std::string key = net::percent_decoded(request.path);
  if (key.ends_with('/')) key.pop_back();
  // "/help/" tries "/help", "/help.html", "/help/index.html", then "/index.html". An unknown path
  // therefore gets the main page, and 404 is left for when that can't be unpacked either.
  for (const std::string& path :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    std::optional<Bytes> contents = find(path);
    if (!contents) continue;
    // The type follows the candidate found, not the request, so "/help" answered by "/help.html"
    // is sent as text/html.
    platform::SchemeResponse response{.headers = {{"Content-Type", content_type_of(path)}},
                                      .body = std::move(*contents)};
    if (path.ends_with(".html")) response.headers.emplace("Content-Security-Policy", policy_);
    return response;
  }
  return {.status = 404};
}

}  // namespace vorlen::shell
