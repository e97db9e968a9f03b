#pragma once

#include <map>
#include <mutex>
#include <set>

#include "base/worker_pool.h"
#include "native/bridge/app.h"
#include "native/platform/scheme.h"
#include "native/updates/content/model.h"

// A verified copy of the message feed: fetched from the update host every six hours, kept with
// its images in `content/content-k1.json`, and announced with `content-changed`.
namespace vorlen::content {

using telemetry::ContentStep;

struct CachedImage {
  std::string mime;
  std::string bytes;  // Base64.
};
JSON_RECORD(CachedImage, mime, bytes);

// The fetched document and signature as they came, with their images by the SHA-256 of the URL.
struct Envelope {
  std::string body;  // Base64.
  std::string signature;
  std::optional<std::string> etag;
  std::map<std::string, CachedImage> images;
};
JSON_RECORD(Envelope, body, signature, etag, (images, defaulted));

// The ids that the user has seen and dismissed.
struct History {
  std::set<std::string> seen;
  std::set<std::string> dismissed;
};

struct Data {
  model::Messages messages;
  std::optional<Envelope> envelope;
  History history;
};

struct ContentState {
  Guarded<Data> data;
  // Where its pictures are answered, since `data` is held across writes of the feed's files. Last,
  // so that what waits there at the end still finds `data`.
  WorkerPool pictures{"vrn-content", 1, 64};
};

// The payload of `content-changed`: nothing, since the interface asks for a new snapshot. It
// crosses as null.
struct ContentChanged {};
JSON_RECORD(ContentChanged);

struct Adopted {
  Envelope envelope;
  model::Messages messages;
};

constexpr std::size_t max_history_ids = 10'000;
constexpr std::size_t max_image_bytes = 524'288;

// Where the feed's files are kept.
std::optional<Path> content_folder(const App& app);

// Starts the thread that keeps the feed, once, at set-up.
void start(App& app);

// The cached feed, verified again.
Result<Adopted, ContentStep> load_cache(const Path& folder, std::string_view public_key);
// A newer feed from `host`, nothing when it has not changed, or the step that failed.
Result<std::optional<Adopted>, ContentStep> refresh(const Path& folder, std::string_view host,
                                                    std::string_view public_key,
                                                    const std::optional<Envelope>& previous);
// The stored history; an empty one when it is missing or unusable.
History history(const Path& folder);
Result<void, ContentStep> write_history(const Path& folder, const History& history);
// Replaces one file whole.
Result<void, ContentStep> write_atomic(const Path& folder, std::string_view name, ByteView bytes);

// The key of an image in the cache: the SHA-256 of its URL, in hex.
std::string image_key(std::string_view url);
// "image/png", "image/jpeg" or "image/webp" by the bytes; nothing for anything else.
std::optional<std::string_view> sniff(ByteView bytes);

void emit_changed(const App& app);

// Answers "/content/<64 hex digits>" with a cached image.
platform::SchemeResponse image_response(ContentState& state, std::string_view path);
// Answers `image_response` with `respond` on the feed's own thread, so that the caller, the
// window's, never waits for the feed's lock; 503 when it cannot be queued.
void answer_image(App& app, std::string path, platform::SchemeResponder respond);

}  // namespace vorlen::content

template <>
struct vorlen::json::Codec<vorlen::content::ContentChanged> {
  static Value write(const vorlen::content::ContentChanged&) { return nullptr; }
  static std::string typescript(TypeScript&) { return "null"; }
};
