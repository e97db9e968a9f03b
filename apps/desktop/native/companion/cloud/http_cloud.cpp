/*
 * Talks to the cloud over HTTP for one signed-in account: libraries, devices, subscriptions,
 * operations, blobs and snapshots. Requests go out through `send_unchecked`, which checks the
 * sign-in, gets a bearer token from the `Refresher` and checks the sign-in again once the answer
 * is in. `send_request` adds the status check and `json` the body and parsing, while the methods
 * that must tell a 404 apart call `send_unchecked` themselves. Ids and hashes are checked before
 * they become part of a path, and an answer of an unexpected shape is `rejected`. The object
 * remembers what the cloud has accepted (libraries, registrations, subscription) so that repeated
 * calls can skip the request.
 */
#include "native/companion/cloud/http_cloud.h"

#include <unistd.h>

#include <algorithm>
#include <limits>

#include "base/hash.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/unicode.h"
#include "base/uuid.h"
#include "catalog/sync/operation.h"

namespace vorlen::companion_cloud {
namespace {

using catalog::companion_job::Delivery;
using catalog::companion_job::Receipt;
namespace delivery = catalog::companion_job::delivery;

constexpr std::chrono::seconds request_timeout{30};
// How long the sign-in must still last, in seconds, for a request to start or its answer to be
// used.
constexpr std::chrono::seconds authorization_margin{30};
constexpr std::chrono::seconds libraries_cache_life{60};
// Counted in code points, not bytes, so a name of 64 non-ASCII characters takes more than 64
// bytes.
constexpr std::size_t max_name = 64;
constexpr std::size_t max_download_path = 1'100;
constexpr std::string_view download_prefix = "/api/v2/download/";

// Called for answers outside 2xx. Whatever has no case of its own is `rejected`: 404 and 409 are,
// while 503 is `unavailable`.
CloudFailure failure_of_status(int status) {
  if (status == 401) return CloudFailure::signed_out;
  if (status == 413) return CloudFailure::quota_full;
  if (status >= 500 && status <= 599) return CloudFailure::unavailable;
  return CloudFailure::rejected;
}

// A missing credential and a refused refresh token both mean that the user has to sign in again.
// Other errors, such as `timed_out` while another caller refreshes, say nothing about the account
// and become `unavailable`. `send_unchecked` takes `cancelled` out before it calls this.
CloudFailure failure_of_refresh(companion_auth::Error error) {
  using companion_auth::Error;
  return error == Error::unavailable || error == Error::invalid_grant ? CloudFailure::signed_out
                                                                      : CloudFailure::unavailable;
}

std::string_view kind_word(RenditionKind kind) {
  return name_of(kind);
}

// The prefix is 5 characters, so a card uid is 69 long: "card:" and 64 lower-case hex digits.
bool is_card_uid(std::string_view text) {
  return text.starts_with("card:") && is_blob_hash(text.substr(5));
}

std::optional<std::int64_t> integer(const json::Value& value) {
  return value.as_i64();
}

json::Array texts(const std::vector<std::string>& items) {
  json::Array out;
  for (const std::string& item : items) out.emplace_back(item);
  return out;
}

// (uid, snapshot) pairs under `uid_key` and "record".
CloudResult<std::vector<std::pair<std::string, json::Value>>> record_pairs(
    const json::Value* list, std::string_view uid_key) {
  if (!list || !list->as_array()) return fail(CloudFailure::rejected);
  std::vector<std::pair<std::string, json::Value>> pairs;
  for (const json::Value& element : *list->as_array()) {
    const std::string* uid = element[uid_key].as_string();
    const json::Value* record = element.find("record");
    // One incomplete element refuses the whole list, so a caller never goes on with part of a
    // page.
    if (!uid || !record) return fail(CloudFailure::rejected);
    pairs.emplace_back(*uid, *record);
  }
  return pairs;
}

// Tells the kinds of packet apart by the fields they carry, in a fixed order: a gap, a join, a
// drop, and otherwise a logged operation. {"from": 5, "to": 9} becomes `Gap{5, 9}`.
CloudResult<Delivery> delivery_of(const json::Value& packet) {
  if (!packet.as_object()) return fail(CloudFailure::rejected);
  const std::optional<std::int64_t> from = integer(packet["from"]);
  const std::optional<std::int64_t> to = integer(packet["to"]);
  // Needs both ends. A packet with just one of them goes on to the tests below.
  if (from && to) return delivery::Gap{*from, *to};
  const std::optional<std::int64_t> seq = integer(packet["seq"]);
  if (const json::Value* join = packet.find("join")) {
    const std::string* photo = (*join)["photo"].as_string();
    const json::Value* record = join->find("record");
    // A join or a drop without `seq` is refused, since its delivery could not be placed in the
    // order of the log.
    if (!seq || !photo || !record) return fail(CloudFailure::rejected);
    return delivery::Join{*seq, *photo, *record};
  }
  if (const std::string* drop = packet["drop"].as_string()) {
    if (!seq) return fail(CloudFailure::rejected);
    return delivery::Drop{*seq, *drop};
  }
  Result<catalog::sync::LoggedOperation, json::Error> logged =
      json::from_value<catalog::sync::LoggedOperation>(packet);
  if (!logged) return fail(CloudFailure::rejected);
  return std::move(*logged);
}

std::string host_name() {
  std::array<char, 256> name{};
  // Leaving out the last byte of the zeroed array keeps the text terminated even where a long name
  // is cut. A failure gives empty text, which `clean_library_name` turns into no name.
  if (::gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

// U+FEFF is not whitespace by Unicode's definition, yet it is invisible, so it is named here as
// well.
bool trimmable(char32_t point) {
  return unicode::is_whitespace(point) || point == U'\uFEFF';
}

// Trims the end, and the start too when `front` is set. Points that are all trimmable leave an
// empty string, for which the erase below has an empty range.
void trim_points(std::u32string& points, bool front) {
  while (!points.empty() && trimmable(points.back())) points.pop_back();
  if (!front) return;
  const auto first = std::ranges::find_if_not(points, trimmable);
  points.erase(points.begin(), first);
}

}  // namespace

// Library ids go into request paths as they are, so the methods below refuse one that fails this
// before they send anything.
bool is_library_id(std::string_view text) {
  return Uuid::parse(text).has_value();
}

// The form in which `blake3_hex` is compared in `download_blob`: 32 bytes as 64 hex digits.
// Upper-case digits are refused, so a hash has one spelling.
bool is_blob_hash(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, text::is_lower_hex);
}

// Makes a name fit to show from raw text, or nothing if no visible part is left. Invalid Unicode
// is refused rather than repaired.
std::optional<std::string> clean_library_name(std::string_view raw) {
  if (!unicode::is_valid(raw)) return std::nullopt;
  std::u32string points = unicode::code_points(raw.substr(0, 1'024));
  // Control characters go before the trimming, so that blanks hidden behind them are trimmed too.
  // They are removed, not replaced: "a", a tab and "b" become "ab".
  std::erase_if(points, [](char32_t p) { return p < 0x20 || (p >= 0x7F && p <= 0x9F); });
  trim_points(points, true);
  if (points.size() > max_name) points.resize(max_name);
  // The cut to 64 points can leave a blank at the new end, as when point 64 is a space between two
  // words. The start is clean already.
  trim_points(points, false);
  if (points.empty()) return std::nullopt;
  return unicode::from_code_points(points);
}

// Reads a page of either bootstrap request. `next` must be there, as null on the last page or as
// the text to ask for the following one with. An answer that lacks it is refused, so that it is
// not taken for the last page.
CloudResult<BootstrapPage> parse_bootstrap_page(const json::Value& answer) {
  BootstrapPage page;
  page.records = TRY(record_pairs(answer.find("records"), "uid"));
  const std::optional<std::int64_t> head = integer(answer["head"]);
  const json::Value* next = answer.find("next");
  if (!head || !next || !(next->is_null() || next->as_string())) {
    return fail(CloudFailure::rejected);
  }
  page.head = *head;
  if (const std::string* cursor = next->as_string()) page.next = *cursor;
  return page;
}

HttpCloud::HttpCloud(CloudEnv env, const companion_auth::SignedIn& signed_in)
    : env_(std::move(env)),
      generation_(signed_in.generation),
      user_id_(signed_in.user_id),
      expires_at_(signed_in.expires_at) {}

CloudResult<std::unique_ptr<HttpCloud>> HttpCloud::create(
    CloudEnv env, const companion_auth::SignedIn& signed_in) {
  // Checked once here because later calls use the base and the identity without asking again.
  if (!env.base || !env.identity || !env.vault.keyring) return fail(CloudFailure::unavailable);
  return std::unique_ptr<HttpCloud>(new HttpCloud(std::move(env), signed_in));
}

// A sign-out or another sign-in changes the generation, which the identity tells in memory.
bool HttpCloud::authorized() const {
  // The empty function makes this a plain question: is this generation of this user still the
  // current one?
  if (!env_.identity->while_current(generation_, user_id_, [] {})) return false;
  const std::int64_t limit = env_.clock->unix_seconds();
  const std::int64_t margin = authorization_margin.count();
  // The first half keeps the sum in the second from overflowing. With the clock at 1000, an expiry
  // of 1030 is already too close and 1031 is good.
  return limit <= std::numeric_limits<std::int64_t>::max() - margin && expires_at_ > limit + margin;
}

// Sends one request and returns the answer whatever its status, so a caller must look at the
// status itself or go through `send_request`. The sign-in is tested before the refresh, so a
// session that has ended costs no request to the issuer.
CloudResult<net::Response> HttpCloud::send_unchecked(const Exchange& exchange) {
  // Whoever stopped the work goes on without the cloud's answer, as when it is out of reach.
  if (stop.is_cancelled()) return fail(CloudFailure::offline);
  if (!authorized()) return fail(CloudFailure::signed_out);
  const companion_auth::Refresher refresher{env_.config, env_.vault, *env_.clock, stop};
  Result<Secret, companion_auth::Error> token = refresher.refresh(user_id_);
  // The refresher also answers `cancelled` when the caller it waited for was stopped, so this can
  // happen without this object's own `stop`. Either way it counts as the cloud being out of reach,
  // not as a sign-out.
  if (!token && token.error() == companion_auth::Error::cancelled) {
    return fail(CloudFailure::offline);
  }
  if (!token) return fail(failure_of_refresh(token.error()));
  const std::optional<net::Url> url = env_.base->join(exchange.path);
  if (!url) return fail(CloudFailure::rejected);

  net::Request request{.method = exchange.method,
                       .url = url->text,
                       .headers = {{"x-vorlen-client-kind", std::string(client_kind)},
                                   {"x-vorlen-client-platform", std::string(client_platform)}},
                       .authorization = net::bearer(token->text()),
                       .max_body_bytes = exchange.max_body,
                       .cancellation = stop,
                       .receive = exchange.receive};
  // A large original may rightly take longer than any fixed limit, so a streamed transfer has no
  // limit on the whole and ends after 30 seconds of silence instead. Other requests get 30 seconds
  // in total.
  if (exchange.streamed) {
    request.timeout = {};
    request.idle_timeout = request_timeout;
  } else {
    request.timeout = request_timeout;
  }
  // Present once `register_device` or `use_existing_registration` has set it, so the request that
  // registers a device for the first time goes without it.
  if (device_registration_)
    request.headers.emplace_back("x-vorlen-device", device_registration_->device);
  if (exchange.body) {
    request.body = ByteView(*exchange.body);
    // A body goes as it is, without the form type that the transport would otherwise claim.
    request.headers.emplace_back("Content-Type", "");
  }
  Result<net::Response, net::HttpError> response = net::send(request);
  if (!response) {
    // An answer above `max_body_bytes` did reach us and would be as large next time, so it is
    // `rejected`. Other transport errors mean that the cloud could not be reached.
    return fail(response.error() == net::HttpError::too_large ? CloudFailure::rejected
                                                              : CloudFailure::offline);
  }
  // An answer that arrives after a sign-out or a switch of account is never used.
  if (!authorized()) return fail(CloudFailure::signed_out);
  return std::move(*response);
}

CloudResult<net::Response> HttpCloud::send_request(const Exchange& exchange) {
  net::Response response = TRY(send_unchecked(exchange));
  if (!response.is_success()) return fail(failure_of_status(response.status));
  return response;
}

CloudResult<json::Value> HttpCloud::json(std::string_view method, std::string path,
                                         std::optional<json::Value> body) {
  Exchange exchange{.method = std::string(method), .path = std::move(path)};
  // Sorted keys give the same body the same text, whatever order its fields were built in.
  if (body) exchange.body = json::to_text(json::sorted(std::move(*body)));
  const net::Response response = TRY(send_request(exchange));
  return read_json(response);
}

// Works on an answer whose status the caller has already judged. The size is tested before
// parsing, so an oversized body costs no parse.
CloudResult<json::Value> HttpCloud::read_json(const net::Response& response) {
  if (response.body.size() > max_json_answer) return fail(CloudFailure::rejected);
  Result<json::Value, json::Error> value = json::parse(ByteView(response.body).text());
  if (!value) return fail(CloudFailure::rejected);
  return std::move(*value);
}

// Keeps the list for 60 seconds after a good answer. Failures are not kept, so the next call asks
// again.
CloudResult<std::vector<std::string>> HttpCloud::account_libraries() {
  if (libraries_cache_ && env_.clock->now() - libraries_cache_->first < libraries_cache_life) {
    return libraries_cache_->second;
  }
  const json::Value answer = TRY(json("GET", "api/v2/libraries"));
  // The field must be there and be false. A partial list would make a library of the account look
  // as if it did not exist.
  if (answer["truncated"] != false) return fail(CloudFailure::rejected);
  const json::Array* list = answer["libraries"].as_array();
  if (!list) return fail(CloudFailure::rejected);
  std::vector<std::string> ids;
  for (const json::Value& id : *list) {
    if (!id.as_string() || !is_library_id(*id.as_string())) return fail(CloudFailure::rejected);
    ids.push_back(*id.as_string());
  }
  libraries_cache_.emplace(env_.clock->now(), ids);
  return ids;
}

// Returns the used bytes and then the quota.
CloudResult<std::pair<std::int64_t, std::int64_t>> HttpCloud::usage() {
  const json::Value answer = TRY(json("GET", "api/v2/usage"));
  const json::Value& used = answer["usedBytes"];
  const json::Value& quota = answer["quotaBytes"];
  // Tells integers from floating-point numbers by how the value is stored, so 1024 passes and
  // 1024.0 does not.
  const auto whole = [](const json::Value& value) {
    return std::holds_alternative<std::uint64_t>(value.data()) ||
           std::holds_alternative<std::int64_t>(value.data());
  };
  if (!whole(used) || !whole(quota) || !used.as_i64() || !quota.as_i64()) {
    return fail(CloudFailure::rejected);
  }
  return std::pair(*used.as_i64(), *quota.as_i64());
}

// Any method but GET goes the usual way, where a 404 is a failure. For GET, a 404 becomes an
// ordinary answer with the status "unavailable", which is why it needs `send_unchecked`.
CloudResult<json::Value> HttpCloud::account_deletion(std::string_view method) {
  constexpr std::string_view path = "api/v2/account/deletion";
  if (method != "GET") return json(method, std::string(path));
  const net::Response response = TRY(send_unchecked({.path = std::string(path)}));
  if (response.status == 404) return json::Value(json::Object{{"status", "unavailable"}});
  if (!response.is_success()) return fail(failure_of_status(response.status));
  return read_json(response);
}

// Takes over a registration made earlier without asking the cloud. `register_device` then skips
// its first request for this pair but still makes the one for blobs, which is tracked apart.
void HttpCloud::use_existing_registration(std::string library, std::string device) {
  device_registration_ = Registration{std::move(library), std::move(device)};
}

std::optional<std::string> HttpCloud::library_name() {
  if (!computer_name_) computer_name_ = clean_library_name(host_name());
  return *computer_name_;
}

CloudResult<void> HttpCloud::ensure_library(std::string_view library) {
  if (!is_library_id(library)) return fail(CloudFailure::rejected);
  // The stored flag tells whether naming was on when the library was ensured. If it was off then
  // and is on now, the request is made once more to send the name. Turning it off later needs no
  // new request.
  if (ensured_library_ && ensured_library_->first == library &&
      (ensured_library_->second || !name_library)) {
    return {};
  }
  std::optional<json::Value> body;
  if (name_library) {
    // Without a usable host name the library is still created, just with no body.
    if (const std::optional<std::string> name = library_name()) {
      body = json::Object{{"name", *name}};
    }
  }
  TRY(json("PUT", "api/v2/libraries/" + std::string(library), std::move(body)));
  ensured_library_.emplace(std::string(library), name_library);
  return {};
}

// Registers the device for the library and then for its blobs. Each step is remembered as soon as
// it succeeds, so after a failure of the second a retry repeats just that one.
CloudResult<void> HttpCloud::register_device(std::string_view library, std::string_view device) {
  if (!is_library_id(library)) return fail(CloudFailure::rejected);
  const Registration wanted{std::string(library), std::string(device)};
  const std::string base = "api/v2/libraries/" + wanted.library;
  if (device_registration_ != wanted) {
    TRY(json("POST", base + "/devices", json::Object{{"device", device}, {"kind", client_kind}}));
    device_registration_ = wanted;
  }
  if (blob_registration_ != wanted) {
    TRY(json("POST", base + "/blob-devices", json::Object{{"device", device}}));
    blob_registration_ = wanted;
  }
  return {};
}

// Sets the shoots this device follows and returns the snapshots that come with them. Asking again
// for the same library, device and shoots sends nothing and returns an empty list. The cursor is
// not part of that comparison, and the order of `shoots` is.
CloudResult<std::vector<std::pair<std::string, json::Value>>> HttpCloud::subscribe(
    std::string_view library, std::string_view device, const std::vector<std::string>& shoots,
    std::int64_t cursor) {
  if (!is_library_id(library)) return fail(CloudFailure::rejected);
  Subscription wanted{std::string(library), std::string(device), shoots};
  if (subscription_ == wanted) return std::vector<std::pair<std::string, json::Value>>();
  const json::Value answer =
      TRY(json("PUT", "api/v2/libraries/" + wanted.library + "/subscriptions",
               json::Object{{"device", device}, {"cursor", cursor}, {"shoots", texts(shoots)}}));
  // This call returns snapshots and has no way to hand over drops, so an answer with some is
  // refused rather than have them lost. `unsubscribe` does the reverse.
  if (const json::Array* drops = answer["drops"].as_array(); drops && !drops->empty()) {
    return fail(CloudFailure::rejected);
  }
  auto snapshots = TRY(record_pairs(answer.find("snapshots"), "photo"));
  // Stored last, so a refused answer leaves the old value and the next call asks again.
  subscription_ = std::move(wanted);
  return snapshots;
}

// Sends the same request as `subscribe`, with the shoots that remain instead of those to leave. It
// always goes out, even when nothing changed.
CloudResult<void> HttpCloud::unsubscribe(std::string_view library, std::string_view device,
                                         const std::vector<std::string>& remaining,
                                         std::int64_t cursor) {
  if (!is_library_id(library)) return fail(CloudFailure::rejected);
  const json::Value answer =
      TRY(json("PUT", "api/v2/libraries/" + std::string(library) + "/subscriptions",
               json::Object{{"device", device}, {"cursor", cursor}, {"shoots", texts(remaining)}}));
  if (const json::Array* joined = answer["snapshots"].as_array(); joined && !joined->empty()) {
    return fail(CloudFailure::rejected);
  }
  // Keeps the memory in step, so a later `subscribe` to a shoot left here differs from it and
  // reaches the cloud.
  subscription_ = Subscription{std::string(library), std::string(device), remaining};
  return {};
}

// Fetches up to 100 packets from `cursor`. The cursor stays with the caller, who moves it on. One
// unreadable packet fails the whole call, so no delivery is skipped unnoticed.
CloudResult<std::vector<Delivery>> HttpCloud::pull(std::string_view library,
                                                   std::string_view device, std::int64_t cursor) {
  if (!is_library_id(library)) return fail(CloudFailure::rejected);
  // The device is free text here, unlike the library, so it is encoded before it enters the query.
  const std::string query = net::form_encoded(
      {{"device", std::string(device)}, {"cursor", std::to_string(cursor)}, {"limit", "100"}});
  const json::Value answer =
      TRY(json("GET", "api/v2/libraries/" + std::string(library) + "/ops?" + query));
  const json::Array* packets = answer["packets"].as_array();
  if (!packets) return fail(CloudFailure::rejected);
  std::vector<Delivery> deliveries;
  for (const json::Value& packet : *packets) deliveries.push_back(TRY(delivery_of(packet)));
  return deliveries;
}

// Returns receipts in the order of the answer, matched to operations by id and not by position.
// Their number is not compared with that of the operations, so a caller must look for an id rather
// than assume it is there.
CloudResult<std::vector<Receipt>> HttpCloud::send(
    std::string_view library, const std::vector<catalog::sync::Operation>& operations) {
  if (!is_library_id(library)) return fail(CloudFailure::rejected);
  json::Array ops;
  for (const catalog::sync::Operation& op : operations) ops.push_back(json::to_value(op));
  const json::Value answer = TRY(json("POST", "api/v2/libraries/" + std::string(library) + "/ops",
                                      json::Object{{"ops", std::move(ops)}}));
  const json::Array* receipts = answer["receipts"].as_array();
  if (!receipts) return fail(CloudFailure::rejected);
  std::vector<Receipt> out;
  for (const json::Value& element : *receipts) {
    const std::string* id = element["id"].as_string();
    if (!id) return fail(CloudFailure::rejected);
    // `seq` stays empty when the answer has none, as `wall` does unless the operation was refused
    // for its clock.
    Receipt receipt{*id, integer(element["seq"]), std::nullopt};
    if (element["rejected"] == "clock") receipt.wall = integer(element["wall"]);
    out.push_back(std::move(receipt));
  }
  return out;
}

CloudResult<void> HttpCloud::upload(std::string_view library, RenditionKind kind,
                                    std::string_view hash, ByteView bytes) {
  if (!is_library_id(library) || !is_blob_hash(hash)) return fail(CloudFailure::rejected);
  // Full renditions go up in parts and can resume. Other kinds fit in a single request.
  if (kind == RenditionKind::full) return upload_full(library, hash, bytes);
  TRY(send_request(
      {.method = "PUT",
       .path = text::join(std::vector<std::string_view>{"api/v2/libraries", library, "blobs",
                                                        kind_word(kind), hash},
                          "/"),
       .body = std::string(bytes.text())}));
  return {};
}

// Opens an upload, sends the parts that the cloud does not hold yet and completes it. A failure
// midway returns at once. If a later call is given the same upload id, it goes on from the parts
// stored so far.
CloudResult<void> HttpCloud::upload_full(std::string_view library, std::string_view hash,
                                         ByteView bytes) {
  if (bytes.size() > max_full_upload) return fail(CloudFailure::rejected);
  const json::Value started =
      TRY(json("POST", "api/v2/uploads",
               json::Object{{"library", library},
                            {"kind", "full"},
                            {"hash", hash},
                            {"size", static_cast<std::uint64_t>(bytes.size())}}));
  if (started["status"] == "already_present") return {};
  const std::string* id = started["id"].as_string();
  // The id becomes part of the paths below, so a slash, a dot or a question mark in it is refused.
  const bool id_ok = id && !id->empty() &&
                     std::ranges::all_of(*id, [](char c) { return text::is_alnum(c) || c == '-'; });
  // Offsets and part numbers are worked out from `upload_part_size`, so a cloud that expects
  // another size would put the parts together wrongly.
  if (!id_ok || started["partSize"] != upload_part_size) return fail(CloudFailure::rejected);

  const std::string upload = "api/v2/uploads/" + *id;
  const json::Value stored = TRY(json("GET", upload));
  const json::Array* parts = stored["parts"].as_array();
  if (!parts) return fail(CloudFailure::rejected);
  // A part counts as stored only if its size matches too, so one of another length is sent again.
  const auto already_stored = [&](std::uint64_t number, std::size_t size) {
    return std::ranges::any_of(*parts, [&](const json::Value& part) {
      return part["num"].as_u64() == number && part["size"].as_u64() == size;
    });
  };
  // Part numbers start at 1. Bytes worth two and a half parts go as parts 1 and 2 in full and part
  // 3 with the remaining half.
  for (std::size_t offset = 0, number = 1; offset < bytes.size();
       offset += upload_part_size, ++number) {
    const ByteView part = bytes.after(offset).first(upload_part_size);
    if (already_stored(number, part.size())) continue;
    TRY(send_request({.method = "PUT",
                      .path = upload + "/parts/" + std::to_string(number),
                      .body = std::string(part.text())}));
  }
  TRY(json("POST", upload + "/complete"));
  return {};
}

CloudResult<void> HttpCloud::delete_(std::string_view library, RenditionKind kind,
                                     std::string_view hash) {
  if (!is_library_id(library) || !is_blob_hash(hash)) return fail(CloudFailure::rejected);
  TRY(send_request({.method = "DELETE",
                    .path = "api/v2/libraries/" + std::string(library) + "/blobs/" +
                            std::string(kind_word(kind)) + "/" + std::string(hash)}));
  return {};
}

// A page of the cards alone, so `after` must be a card uid. `bootstrap_page` covers the whole
// library and takes a plain id as well.
CloudResult<BootstrapPage> HttpCloud::cards_snapshot_page(std::string_view library,
                                                          std::optional<std::string_view> after,
                                                          std::optional<std::int64_t> at) {
  if (!is_library_id(library) || (after && !is_card_uid(*after))) {
    return fail(CloudFailure::rejected);
  }
  std::string path =
      "api/v2/libraries/" + std::string(library) + "/bootstrap?shoot=cards&limit=100";
  if (after) path += "&after=" + std::string(*after);
  if (at) path += "&at=" + std::to_string(*at);
  const json::Value answer = TRY(json("GET", std::move(path)));
  // The answer must name the shoot asked for, so that records of another are not read as cards.
  if (answer["shoot"] != "cards") return fail(CloudFailure::rejected);
  return parse_bootstrap_page(answer);
}

CloudResult<BootstrapPage> HttpCloud::bootstrap_page(std::string_view library,
                                                     std::optional<std::string_view> after,
                                                     std::optional<std::int64_t> at) {
  if (!is_library_id(library) || (after && !is_library_id(*after) && !is_card_uid(*after))) {
    return fail(CloudFailure::rejected);
  }
  std::string path = "api/v2/libraries/" + std::string(library) + "/bootstrap?limit=100";
  if (after) path += "&after=" + std::string(*after);
  if (at) path += "&at=" + std::to_string(*at);
  return parse_bootstrap_page(TRY(json("GET", std::move(path))));
}

// Checks the path that the cloud names for a download before a request with the bearer token goes
// to it. It must lie under the prefix, with no query or fragment.
CloudResult<std::string> HttpCloud::download_path(const json::Value& answer) {
  const std::string* url = answer["url"].as_string();
  if (!url || url->size() < download_prefix.size() || url->size() > max_download_path ||
      !url->starts_with(download_prefix) || url->contains('?') || url->contains('#')) {
    return fail(CloudFailure::rejected);
  }
  // Past the prefix, a path that climbs would leave the downloads.
  if (text::contains(*url, "/../") || url->ends_with("/..")) {
    return fail(CloudFailure::rejected);
  }
  // Drops the leading slash, so the path joins to the base like the others in this file:
  // "/api/v2/download/x" becomes "api/v2/download/x".
  return url->substr(url->find_first_not_of('/'));
}

// Asks where the blob is and then fetches it whole into memory, with `limit` as the cap.
CloudResult<Bytes> HttpCloud::download_blob(std::string_view library, RenditionKind kind,
                                            std::string_view hash, std::uint64_t limit) {
  if (!is_library_id(library) || !is_blob_hash(hash)) return fail(CloudFailure::rejected);
  const json::Value answer =
      TRY(json("GET", "api/v2/libraries/" + std::string(library) + "/blobs/" +
                          std::string(kind_word(kind)) + "/" + std::string(hash)));
  const std::string path = TRY(download_path(answer));
  net::Response response = TRY(send_request({.path = path, .max_body = limit}));
  // The hash ties the bytes to what was asked for, so a damaged or mistaken blob is never
  // returned.
  if (response.body.empty() || response.body.size() > limit || blake3_hex(response.body) != hash) {
    return fail(CloudFailure::rejected);
  }
  return std::move(response.body);
}

// Streams an original to `sink` instead of holding it in memory. Pieces are passed on as they
// arrive, so `sink` may already have some when this ends in a failure, and the caller must then
// discard them.
CloudResult<Original> HttpCloud::original(std::string_view library, std::string_view hash,
                                          const std::function<bool(ByteView piece)>& sink) {
  if (!is_library_id(library) || !is_blob_hash(hash)) return fail(CloudFailure::rejected);
  const net::Response named = TRY(send_unchecked(
      {.path = "api/v2/libraries/" + std::string(library) + "/blobs/full/" + std::string(hash)}));
  // Checked for both requests, because the blob can disappear between the one that names its path
  // and the one that fetches it.
  if (named.status == 404 || named.status == 410) return Original::gone;
  if (!named.is_success()) return fail(failure_of_status(named.status));
  const std::string path = TRY(download_path(TRY(read_json(named))));

  bool too_large = false;
  const auto receive = [&](const net::Response& head, ByteView piece) {
    // Going on lets the request finish with its status, which is read below, while `sink` sees
    // none of the error text.
    if (!head.is_success()) return true;  // Its body is not the original.
    // A declared length that is too large ends the transfer before `sink` gets a piece. With no
    // declared length this counts as 0, and `max_body` sets the limit instead.
    if (head.content_length().value_or(0) > max_original) {
      too_large = true;
      return false;
    }
    return sink(piece);
  };
  const CloudResult<net::Response> streamed = send_unchecked(
      {.path = path, .max_body = max_original, .receive = receive, .streamed = true});
  // Tested before the result itself, which would tell that the transfer was broken off but not
  // why.
  if (too_large) return fail(CloudFailure::rejected);
  const net::Response response = TRY(streamed);
  if (response.status == 404 || response.status == 410) return Original::gone;
  if (!response.is_success()) return fail(failure_of_status(response.status));
  return Original::received;
}

CloudResult<void> HttpCloud::mark_placement(std::string_view library,
                                            const std::vector<std::string>& hashes) {
  // Takes 1 to 100 hashes, so a caller with more splits them. 250 need three calls.
  if (!is_library_id(library) || hashes.empty() || hashes.size() > 100) {
    return fail(CloudFailure::rejected);
  }
  TRY(json("POST", "api/v2/libraries/" + std::string(library) + "/placements",
           json::Object{{"hashes", texts(hashes)}}));
  return {};
}

}  // namespace vorlen::companion_cloud
