/*
 * Fetches the signed message feed from the update host on a background thread, caches it on disk
 * and serves its pictures from memory. start spawns keep_feed, which adopts what load_cache
 * accepts and then loops over refresh, passing the envelope in hand so that an unchanged feed
 * costs one request. A document is adopted or cached only after model::verify accepts it, and a
 * failed refresh leaves the current feed in place. The feed thread and the picture worker share
 * ContentState, whose lock is not held during network requests.
 */
#include "native/updates/content/feed.h"

#include <algorithm>

#include "base/base64.h"
#include "base/hash.h"
#include "base/log.h"
#include "base/thread.h"
#include "base/uuid.h"
#include "files/dir.h"
#include "native/net/http.h"
#include "native/telemetry/capture.h"

namespace vorlen::content {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view cache_name = "content-k1.json";
constexpr std::string_view history_name = "content-history.json";
constexpr std::string_view feed_path = "/content/k1/messages.json";
// read_bounded refuses a longer cache and refresh does not write one. Four images of 524,288 bytes
// and a document of 262,144 come to about 3.1 million characters of Base64, so a full feed fits.
constexpr std::size_t max_cache_bytes = 4'194'304;
constexpr std::size_t max_history_bytes = 2'097'152;
constexpr std::size_t max_etag_bytes = 256;
constexpr std::size_t max_cached_images = 4;
constexpr auto refresh_interval = 6h;

struct StoredHistory {
  std::vector<std::string> seen;
  std::vector<std::string> dismissed;
};
JSON_RECORD(StoredHistory, seen, dismissed);

// Accepts printable ASCII and tabs, so a line break cannot get into the header that sends the tag
// back. When this refuses a tag, refresh stores none and the next request is unconditional.
bool usable_etag(std::string_view etag) {
  return etag.size() <= max_etag_bytes &&
         std::ranges::all_of(etag, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// Reads one file up to `limit` bytes.
Result<Bytes, ContentStep> read_bounded(const Path& path, std::size_t limit) {
  const IoResult<files::File> file = files::open_path(path);
  if (!file) return fail(ContentStep::cache);
  // One byte more than the limit is asked for, so that a file that is too long shows itself: with
  // a limit of 256, reading 257 bytes means refusal, while 256 are kept.
  Bytes bytes(limit + 1);
  const IoResult<std::size_t> read = file->read_at(0, bytes);
  if (!read || *read > limit) return fail(ContentStep::cache);
  bytes.resize(*read);
  return bytes;
}

// One GET of the feed's host: no proxy, no redirects, and every byte within its limit.
Result<net::Response, ContentStep> get(const std::string& url, net::Pairs headers,
                                       std::size_t limit) {
  net::Request request{.url = url,
                       .headers = std::move(headers),
                       .timeout = 15s,
                       .connect_timeout = 5s,
                       .max_body_bytes = limit,
                       .follow_redirects = false,
                       .use_system_proxy = false};
  Result<net::Response, net::HttpError> response = net::send(request);
  if (!response) return fail(ContentStep::fetch);
  return std::move(*response);
}

// A response's body, if it is a success within `limit`.
Result<Bytes, ContentStep> body(net::Response response, std::size_t limit) {
  // A missing length counts as 0, so the received size is checked as well. A 304 is not a success,
  // so refresh must look for it before it calls this.
  if (!response.is_success() || response.content_length().value_or(0) > limit ||
      response.body.size() > limit) {
    return fail(ContentStep::fetch);
  }
  return std::move(response.body);
}

// The images of the first four messages that have one on the web, reused where they are cached.
std::map<std::string, CachedImage> fetch_images(const model::Messages& messages,
                                                const std::optional<Envelope>& previous) {
  std::map<std::string, CachedImage> images;
  std::size_t taken = 0;
  for (const model::ContentMessage& message : messages) {
    if (!message.image || !model::https(*message.image)) continue;
    // Counts messages with a web image, not images kept, so a repeated URL, a failed fetch or an
    // unknown format also uses up one of the four places.
    if (++taken > max_cached_images) break;
    const std::string key = image_key(*message.image);
    if (images.contains(key)) continue;
    // The key comes from the URL alone, so a picture that changes under the same URL is not
    // fetched again while the previous envelope holds it.
    if (previous && previous->images.contains(key)) {
      images.emplace(key, previous->images.at(key));
      continue;
    }
    auto bytes = get(*message.image, {}, max_image_bytes);
    const auto fetched = bytes ? body(std::move(*bytes), max_image_bytes)
                               : Result<Bytes, ContentStep>(fail(ContentStep::fetch));
    // A picture that fails is left out without failing the feed. The next full refresh finds no
    // cached copy and tries it again.
    if (!fetched) continue;
    if (const std::optional<std::string_view> mime = sniff(*fetched)) {
      images.emplace(key, CachedImage{std::string(*mime), base64::encode(*fetched)});
    }
  }
  return images;
}

// Makes a verified feed the current one. The caller holds the lock on the data, and remember comes
// first because the messages are moved away right after it.
void adopt(Data& data, Adopted adopted) {
  remember(adopted.messages);
  data.messages = std::move(adopted.messages);
  data.envelope = std::move(adopted.envelope);
}

void keep_feed(App& app, const Path& folder) {
  const bridge::BuildSettings& settings = app.settings();
  // Without a host or a key to check it with, there is no feed.
  const bool configured = !settings.update_host.empty() && !settings.feed_key.empty();
  ContentState& state = app.state<ContentState>();
  {
    // Held across the file reads, so that a reader waits for the history and the cached feed and
    // does not see them half loaded.
    auto data = state.data.lock();
    data->history = history(folder);
    if (configured) {
      if (auto cached = load_cache(folder, settings.feed_key)) adopt(*data, std::move(*cached));
    }
  }
  emit_changed(app);
  if (!configured) return;
  while (true) {
    // A copy, taken under a lock that ends with this statement, so that refresh can use the
    // network and the disk without blocking readers of the data.
    const std::optional<Envelope> previous = state.data.lock()->envelope;
    auto refreshed = refresh(folder, settings.update_host, settings.feed_key, previous);
    // A failure keeps the old feed and waits the full interval, like a success. An empty optional
    // means unchanged, and nothing is announced.
    if (!refreshed) {
      telemetry::content_failed(refreshed.error());
    } else if (*refreshed) {
      adopt(*state.data.lock(), std::move(**refreshed));
      emit_changed(app);
    }
    app.clock().sleep_for(refresh_interval);
  }
}

platform::SchemeResponse not_found() {
  return {.status = 404,
          .headers = {{"Access-Control-Allow-Origin", "*"},
                      {"X-Content-Type-Options", "nosniff"},
                      {"Cache-Control", "no-store"}}};
}

// Accepts the prefix of 9 characters and exactly 64 hex digits, 73 in all. The cast is needed
// because std::isxdigit is undefined for negative char values.
bool is_image_path(std::string_view path) {
  constexpr std::string_view prefix = "/content/";
  return path.size() == prefix.size() + 64 && path.starts_with(prefix) &&
         std::ranges::all_of(path.substr(prefix.size()),
                             [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<Path> content_folder(const App& app) {
  if (!app.data_folder()) return std::nullopt;
  return *app.data_folder() / "content";
}

// Without a data folder no thread starts. The thread is detached and keeps a reference to app, so
// app must outlive it; the folder is copied because this function returns at once.
void start(App& app) {
  const std::optional<Path> folder = content_folder(app);
  if (!folder) return;
  // A plain thread, so it must let nothing escape.
  auto thread = Thread::spawn("vorlen-content", [&app, folder = *folder] {
    try {
      keep_feed(app, folder);
    } catch (...) {
      log_line("the message feed stopped");
    }
  });
  if (thread) thread->detach();
}

// The signature is checked on each load, so a document edited on disk is refused like a forged
// download. A body that is not Base64 also counts as a failed verification.
Result<Adopted, ContentStep> load_cache(const Path& folder, std::string_view public_key) {
  const Bytes text = TRY(read_bounded(folder / cache_name, max_cache_bytes));
  const auto value = json::parse(ByteView(text).text());
  if (!value || value->as_object() == nullptr) return fail(ContentStep::cache);
  auto envelope = json::from_value<Envelope>(*value);
  if (!envelope) return fail(ContentStep::cache);
  const std::optional<Bytes> document = base64::decode(envelope->body);
  if (!document) return fail(ContentStep::verify);
  auto messages = model::verify(*document, envelope->signature, public_key);
  if (!messages) {
    return fail(messages.error() == model::FeedFailure::verify ? ContentStep::verify
                                                               : ContentStep::parse);
  }
  return Adopted{std::move(*envelope), std::move(*messages)};
}

Result<std::optional<Adopted>, ContentStep> refresh(const Path& folder, std::string_view host,
                                                    std::string_view public_key,
                                                    const std::optional<Envelope>& previous) {
  const std::optional<net::Url> root = net::Url::of_host(host);
  if (!root) return fail(ContentStep::fetch);
  const std::optional<net::Url> feed = root->join(feed_path);
  if (!feed) return fail(ContentStep::fetch);
  const std::string url = feed->text;

  net::Pairs headers = {{"Accept", "application/json"}};
  if (previous && previous->etag && previous->etag->size() <= max_etag_bytes)
    headers.emplace_back("If-None-Match", *previous->etag);
  net::Response answer = TRY(get(url, std::move(headers), model::max_document_bytes));
  // With a feed in hand this is a success that carries nothing. Without one there is nothing to
  // keep, so it counts as a failed fetch.
  if (answer.status == 304) {
    if (previous) return std::optional<Adopted>();
    return fail(ContentStep::fetch);
  }
  std::optional<std::string> etag;
  // Read before the answer is moved into body.
  if (const auto found = answer.headers.find("etag");
      found != answer.headers.end() && usable_etag(found->second)) {
    etag = found->second;
  }
  const Bytes document = TRY(body(std::move(answer), model::max_document_bytes));
  const Bytes signature =
      TRY(body(TRY(get(url + ".sig", {}, model::max_signature_bytes)), model::max_signature_bytes));

  // Comes before fetch_images, so that images are requested only for a document whose signature
  // holds.
  auto messages = model::verify(document, signature, public_key);
  if (!messages) {
    return fail(messages.error() == model::FeedFailure::verify ? ContentStep::verify
                                                               : ContentStep::parse);
  }
  Envelope envelope{.body = base64::encode(document),
                    .signature = std::string(ByteView(signature).text()),
                    .etag = std::move(etag),
                    .images = fetch_images(*messages, previous)};
  const std::string encoded = json::write(envelope);
  if (encoded.size() > max_cache_bytes) return fail(ContentStep::cache);
  // A failed write fails the whole refresh. The caller then keeps the older envelope with its
  // older tag, so the next round asks for the newer feed again.
  TRY(write_atomic(folder, cache_name, encoded));
  return std::optional(Adopted{std::move(envelope), std::move(*messages)});
}

// One bad id empties the whole history, not just its own entry. The sets drop repeats before the
// count is checked, so "b", "a", "a" counts as two.
History history(const Path& folder) {
  const auto bytes = read_bounded(folder / history_name, max_history_bytes);
  if (!bytes) return {};
  const auto value = json::parse(ByteView(*bytes).text());
  if (!value || value->as_object() == nullptr) return {};
  const auto stored = json::from_value<StoredHistory>(*value);
  if (!stored) return {};
  History history{{stored->seen.begin(), stored->seen.end()},
                  {stored->dismissed.begin(), stored->dismissed.end()}};
  const auto valid = [](const std::set<std::string>& ids) {
    return ids.size() <= max_history_ids && std::ranges::all_of(ids, model::valid_id);
  };
  if (!valid(history.seen) || !valid(history.dismissed)) return {};
  return history;
}

Result<void, ContentStep> write_history(const Path& folder, const History& history) {
  const StoredHistory stored{{history.seen.begin(), history.seen.end()},
                             {history.dismissed.begin(), history.dismissed.end()}};
  return write_atomic(folder, history_name, json::write(stored));
}

// Writes a temporary file in the same folder and renames it over the name, so a reader finds the
// old contents or the new, not a part. The sync comes before the rename so that a crash does not
// leave the name on unwritten data.
Result<void, ContentStep> write_atomic(const Path& folder, std::string_view name, ByteView bytes) {
  const files::Dir dir = TRY(files::Dir::create_all(folder).or_error(ContentStep::cache));
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 6> random{};
  fill_random(random);
  std::string temporary = ".tmp";
  // A byte of 200 gives 200 % 62 = 14, the letter O. The remainder slightly favours the first 8
  // letters, which does not matter for a temporary name.
  for (const std::uint8_t byte : random) temporary += alphabet[byte % alphabet.size()];
  const files::File file = TRY(dir.create_new(temporary, 0666).or_error(ContentStep::cache));
  // Stops at the first step that fails, so a file that was not written and synced in full is not
  // renamed into place.
  if (!file.write_all(bytes) || !file.sync() || !dir.rename(temporary, dir, name)) {
    (void)dir.remove_file(temporary);
    return fail(ContentStep::cache);
  }
  return {};
}

std::string image_key(std::string_view url) {
  return sha256_hex(url);
}

// Goes by the leading bytes, not by the URL or the server's headers. WebP needs twelve: RIFF, a
// four-byte size that is skipped, then WEBP at offset 8.
std::optional<std::string_view> sniff(ByteView bytes) {
  if (bytes.starts_with(ByteView("\x89PNG\r\n\x1a\n")) && bytes.size() >= 8) return "image/png";
  if (bytes.starts_with(ByteView("\xFF\xD8\xFF"))) return "image/jpeg";
  if (bytes.size() >= 12 && bytes.starts_with(ByteView("RIFF")) &&
      bytes.slice(8, 4) == ByteView("WEBP")) {
    return "image/webp";
  }
  return std::nullopt;
}

void emit_changed(const App& app) {
  app.emit(ContentChanged());
}

platform::SchemeResponse image_response(ContentState& state, std::string_view path) {
  platform::SchemeResponse response = not_found();
  if (!is_image_path(path)) return response;
  const std::string key(path.substr(std::string_view("/content/").size()));
  // Held to the end, because image refers into the envelope, which the feed thread may replace.
  const auto data = state.data.lock();
  if (!data->envelope || !data->envelope->images.contains(key)) return response;
  const CachedImage& image = data->envelope->images.at(key);
  std::optional<Bytes> bytes = base64::decode(image.bytes);
  // load_cache verifies the document, not the pictures beside it, so their size and type are
  // checked for each answer.
  if (!bytes || bytes->size() > max_image_bytes || sniff(*bytes) != image.mime) return response;
  response.status = 200;
  // Joins the headers from not_found, so a picture also goes out with no-store and nosniff.
  response.headers.emplace("Content-Type", image.mime);
  response.body = std::move(*bytes);
  return response;
}

void answer_image(App& app, std::string path, platform::SchemeResponder respond) {
  ContentState& state = app.state<ContentState>();
  // Shared, because both the queued task and the 503 branch need it, and the task has already been
  // handed over when submit refuses it.
  auto responder = std::make_shared<platform::SchemeResponder>(std::move(respond));
  const bool queued = state.pictures.submit(
      [&state, path = std::move(path), responder] { (*responder)(image_response(state, path)); });
  if (!queued) (*responder)(platform::SchemeResponse{.status = 503});
}

}  // namespace vorlen::content
