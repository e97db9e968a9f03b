/*
 * Answers, from memory, the requests that a client makes to a sign-in service and to a cloud sync
 * service. `handler` chooses between them by host: the first trades codes and refresh tokens for
 * new tokens, the second checks the bearer token, applies the chosen faults and routes by path. A
 * library holds a log that only grows and, derived from it, the newest operation of each field, on
 * which snapshots, memberships and subscriptions rest. One lock guards this state for the length
 * of a request, while held downloads wait on a mutex of their own before they take it.
 */
#include "testing/cloud_stand_in.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "base/base64.h"
#include "base/hash.h"
#include "base/text.h"
#include "base/uuid.h"

namespace vorlen::testing {
namespace {

using Response = LoopbackServer::Response;
using Request = LoopbackServer::Request;

// This size is just announced to the client; what the parts add up to is checked when the upload
// is completed.
constexpr std::int64_t part_size = 5 * 1024 * 1024;
constexpr std::size_t page_limit = 100;

Response answer(const json::Value& value, int status = 200) {
  return {status, json::to_text(value), {{"Content-Type", "application/json"}}};
}

Response status(int code) {
  return {code, "", {}};
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string random_text() {
  return Uuid::v4().simple();
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters: in "%2F" `i` is 0 and 2 < 3 holds. One that is cut
    // short or that `from_hex` refuses is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::optional<Bytes> byte = text::from_hex(text.substr(i + 1, 2));
      if (byte && byte->size() == 1) {
        out += static_cast<char>(byte->front());
        // The loop's own increment passes the third character.
        i += 2;
        continue;
      }
    }
    // Form encoding writes a space as a plus.
    out += text[i] == '+' ? ' ' : text[i];
  }
  return out;
}

// The query of a URL, by name.
std::map<std::string, std::string> query_of(std::string_view url) {
  std::map<std::string, std::string> params;
  const auto query = url.find('?');
  if (query == std::string_view::npos) return params;
  // Splitting comes before decoding, so that an escaped `&` or `=` stays inside its value. A
  // repeated name keeps its last value, and a name without `=` gets an empty one.
  for (const std::string_view pair : text::split(url.substr(query + 1), '&')) {
    const auto equals = pair.find('=');
    params[percent_decoded(pair.substr(0, equals))] =
        equals == std::string_view::npos ? "" : percent_decoded(pair.substr(equals + 1));
  }
  return params;
}

// A missing parameter is told apart from an empty one. Compared with a string it differs from
// every value, so `token` refuses a missing `client_id` or `redirect_uri` without a test of its
// own.
std::optional<std::string> param(const Request& request, const std::string& name) {
  const auto found = request.params.find(name);
  if (found == request.params.end()) return std::nullopt;
  return found->second;
}

// Holds the three members that `newer` compares.
json::Value version_of(const json::Value& op) {
  return json::Object{{"wall", op["wall"]}, {"count", op["count"]}, {"id", op["id"]}};
}

// Compares `wall`, then `count`, then `id`, so operations with different ids never tie: wall 5
// with count 1 beats wall 5 with count 0. A missing number counts as 0, but the id must be a
// string.
bool newer(const json::Value& a, const json::Value& b) {
  const auto key = [](const json::Value& op) {
    return std::tuple(op["wall"].as_i64().value_or(0), op["count"].as_i64().value_or(0),
                      *op["id"].as_string());
  };
  return key(a) > key(b);
}

// `size` and `hash` are what the client announced at the start and are checked at completion.
// `parts` is sorted by number, so joining it in map order gives the whole, in whatever order the
// parts arrived.
struct Upload {
  std::string library;
  std::string kind;
  std::string hash;
  std::int64_t size = 0;
  std::map<std::int64_t, std::string> parts;
};

// `log` keeps the order of arrival, `latest` the order of versions. An operation that arrives late
// with an older version is in the first but not in the second.
struct Library {
  std::string name;
  std::set<std::string> devices;
  int device_registrations = 0;
  std::set<std::string> blob_devices;
  std::map<std::string, std::vector<std::string>> subscriptions;  // By device.
  std::vector<json::Value> log;                                   // {"seq", "op"}
  std::set<std::string> op_ids;
  // The newest operation of each (record, field).
  std::map<std::pair<std::string, std::string>, json::Value> latest;
  std::map<std::string, std::string> blobs;  // By "kind/hash".
  std::set<std::string> placed;
  std::map<std::string, std::string> phone_shoots;  // Their titles, by uid.

  // The shoots that a record belongs to now, from its membership fields.
  std::set<std::string> shoots_of(const std::string& record) const {
    std::set<std::string> shoots;
    for (const auto& [key, op] : latest) {
      // A removed membership stays in `latest` with the kind "remove", so the prefix alone does
      // not prove that the record belongs to the shoot. The 6 is the length of "shoot:".
      if (key.first == record && key.second.starts_with("shoot:") && op["kind"] == "add")
        shoots.insert(key.second.substr(6));
    }
    return shoots;
  }

  // A device without a subscription entry follows nothing, not even cards. With one, even an empty
  // one, it follows all cards and what belongs to a shoot of the phone; the listed shoots add
  // their own records and their members.
  bool follows(const std::string& device, const std::string& record) const {
    const auto found = subscriptions.find(device);
    if (found == subscriptions.end()) return false;
    const std::vector<std::string>& shoots = found->second;
    if (record.starts_with("card:")) return true;
    if (std::ranges::find(shoots, record) != shoots.end()) return true;
    return std::ranges::any_of(shoots_of(record), [&](const std::string& shoot) {
      return phone_shoots.contains(shoot) || std::ranges::find(shoots, shoot) != shoots.end();
    });
  }

  // Whether `op` takes its record out of a shoot that the device follows, leaving it nothing
  // else that the device follows.
  bool leaves(const std::string& device, const json::Value& op) const {
    const std::string* field = op["field"].as_string();
    if (!field || !field->starts_with("shoot:") || op["kind"] != "remove") return false;
    const std::string shoot = field->substr(6);
    const auto found = subscriptions.find(device);
    const bool followed = phone_shoots.contains(shoot) ||
                          (found != subscriptions.end() &&
                           std::ranges::find(found->second, shoot) != found->second.end());
    // Judged by the state of now, not by that at the time of `op`. A photo that was taken out of a
    // shoot and has since been put back is still followed, so its old removal does not count as
    // leaving.
    return followed && !follows(device, *op["record"].as_string());
  }

  json::Value snapshot(const std::string& record) const {
    json::Object values;
    json::Object versions;
    for (const auto& [key, op] : latest) {
      if (key.first != record) continue;
      // A removed field is sent as null, but its version goes along, so that later operations can
      // still be ordered against the removal.
      values.push_back({key.second, op["kind"] == "remove" ? json::Value() : op["value"]});
      versions.push_back({key.second, version_of(op)});
    }
    json::Array shoots;
    for (const std::string& shoot : shoots_of(record)) {
      const auto phone = phone_shoots.find(shoot);
      // A shoot of the phone is sent as an object with its title, any other as its bare id.
      if (phone == phone_shoots.end()) {
        shoots.emplace_back(shoot);
      } else {
        shoots.emplace_back(
            json::Object{{"uid", shoot}, {"origin", "phone"}, {"title", phone->second}});
      }
    }
    values.push_back({"_shoots", std::move(shoots)});
    values.push_back({"_versions", std::move(versions)});
    return values;
  }

  // An operation whose id is known is not logged again but gives its first number, so a client
  // that missed the answer can send it once more.
  std::int64_t append(json::Value op) {
    const std::string id = *op["id"].as_string();
    if (op_ids.contains(id)) {
      for (const json::Value& entry : log) {
        if (entry["op"]["id"] == id) return *entry["seq"].as_i64();
      }
    }
    // Numbers start at 1 and have no holes, because nothing is taken out of the log. Its size is
    // therefore also the highest number, which `bootstrap` sends as `head`.
    const std::int64_t seq = static_cast<std::int64_t>(log.size()) + 1;
    const std::pair key(*op["record"].as_string(), *op["field"].as_string());
    const auto current = latest.find(key);
    // Has to come before `op` is moved into the log below.
    if (current == latest.end() || newer(op, current->second)) latest[key] = op;
    op_ids.insert(id);
    log.push_back(json::Object{{"seq", seq}, {"op", std::move(op)}});
    return seq;
  }
};

}  // namespace

struct CloudStandIn::State {
  std::string account;
  Hosts hosts;
  std::int64_t lifetime = 3600;
  std::map<std::string, std::int64_t> access;  // Token to its expiry.
  std::map<std::string, std::string> refresh;  // Token to its subject.
  // Access and refresh tokens alike, kept even after they are used up or revoked.
  std::vector<std::string> issued;
  struct Grant {
    std::string challenge;
    std::string redirect;
    std::string sub;
  };
  std::map<std::string, Grant> codes;
  std::map<std::string, Library> libraries;
  std::map<std::string, Upload> uploads;
  std::map<std::string, std::string> downloads;  // Path to "library kind/hash".
  std::map<std::string, int> device_requests;
  std::int64_t used = 0;
  // 1,073,741,824 bytes, which an `int` can still hold before the value is widened.
  std::int64_t quota = 1 << 30;
  std::string deletion = "none";
  Faults faults;
  std::map<std::string, int> lost_answers;  // By the end of the path.
  // The fixed seed lets the same requests meet the same faults in each run, until `set_faults`
  // sets another.
  std::mt19937 random{1};

  // The middle of the three parts carries the subject, which `bearer` reads back. Whether a token
  // is good depends on the `access` map alone; the random last part keeps two tokens of one
  // subject distinct. With `seconds` at 0 the token has expired from the start.
  std::string issue_access(std::string_view sub, std::int64_t seconds) {
    const std::string payload = json::to_text(json::Object{{"sub", sub}});
    std::string token =
        "e30." + base64::encode(payload, base64::Alphabet::url) + "." + random_text();
    access[token] = unix_now() + seconds;
    issued.push_back(token);
    return token;
  }

  // Stores the new refresh token before it is handed out, so that `token` can find its subject
  // again.
  json::Value token_answer(const std::string& sub) {
    const std::string refresh_token = random_text();
    refresh[refresh_token] = sub;
    issued.push_back(refresh_token);
    return json::Object{{"access_token", issue_access(sub, lifetime)},
                        {"token_type", "Bearer"},
                        {"expires_in", lifetime},
                        {"refresh_token", refresh_token}};
  }

  Response token(const Request& request) {
    if (param(request, "client_id") != hosts.client_id) {
      return answer(json::Object{{"error", "invalid_client"}}, 400);
    }
    const std::optional<std::string> grant = param(request, "grant_type");
    if (grant == "authorization_code") {
      const auto code = codes.find(param(request, "code").value_or(""));
      if (code == codes.end()) return answer(json::Object{{"error", "invalid_grant"}}, 400);
      // A copy, because erasing the code invalidates the iterator.
      const Grant granted = code->second;
      // The code is spent before the checks, so a failed exchange uses it up as well and cannot be
      // repeated with another verifier.
      codes.erase(code);
      const std::string verifier = param(request, "code_verifier").value_or("");
      // The proof key check: the SHA-256 of the verifier, in URL base64, must equal the challenge
      // that `authorize` stored with the code. The redirect must also be the same as then.
      if (base64::encode(sha256(verifier), base64::Alphabet::url) != granted.challenge ||
          param(request, "redirect_uri") != granted.redirect) {
        return answer(json::Object{{"error", "invalid_grant"}}, 400);
      }
      return answer(token_answer(granted.sub));
    }
    if (grant == "refresh_token") {
      const auto found = refresh.find(param(request, "refresh_token").value_or(""));
      if (found == refresh.end()) return answer(json::Object{{"error", "invalid_grant"}}, 400);
      const std::string sub = found->second;
      // A refresh token works once; the answer brings its successor.
      refresh.erase(found);
      return answer(token_answer(sub));
    }
    return answer(json::Object{{"error", "unsupported_grant_type"}}, 400);
  }

  // Whose the bearer token is, if it is good.
  std::optional<std::string> bearer(const Request& request) const {
    const auto header = request.headers.find("authorization");
    if (header == request.headers.end() || !header->second.starts_with("Bearer ")) return {};
    const std::string token = header->second.substr(7);
    const auto found = access.find(token);
    // A token stops being good in the very second of its expiry.
    if (found == access.end() || found->second <= unix_now()) return {};
    const std::vector<std::string_view> parts = text::split(token, '.');
    // A token found in `access` was made by `issue_access`, so its middle part decodes and holds a
    // `sub`, and neither is tested.
    const std::optional<Bytes> payload = base64::decode(parts[1], base64::Alphabet::url);
    return *json::parse(ByteView(*payload).text()).value()["sub"].as_string();
  }

  // At 30 percent the remainders 0 to 29 strike. At 0 no random number is drawn, so a fault that
  // is switched off does not shift the sequence for the other.
  bool draw(int percent) { return percent > 0 && static_cast<int>(random() % 100) < percent; }

  Response cloud(const Request& request) {
    const std::optional<std::string> sub = bearer(request);
    if (!sub) return status(401);
    // Counted before the faults, so that a request answered with 503 on purpose is counted too.
    // One without a good token is not.
    if (const auto device = request.headers.find("x-vorlen-device");
        device != request.headers.end()) {
      ++device_requests[device->second];
    }
    // Only the client of the sync service names itself; the check of a new token does not.
    if (request.path != "/api/v2/session" &&
        request.headers.find("x-vorlen-client-kind") == request.headers.end()) {
      return status(400);
    }
    const bool changes = request.method != "GET";
    // The two faults differ in what they leave behind: `lost` strikes before `route`, so nothing
    // has changed, while `unheard` strikes after it, so the change stands and just its answer is
    // missing. The client gets 503 either way. A GET meets neither.
    if (changes && draw(faults.lost)) return status(503);
    Response response = route(request, *sub);
    if (changes && draw(faults.unheard)) return status(503);
    for (auto& [what, times] : lost_answers) {
      // With 2 set for "ops", the next two changing requests whose path ends in "/ops" take effect
      // and are then answered with 503.
      if (changes && times > 0 && request.path.ends_with("/" + what)) {
        --times;
        return status(503);
      }
    }
    return response;
  }

  Response route(const Request& request, const std::string& sub) {
    const std::vector<std::string_view> path = text::split(request.path, '/');
    // "", "api", "v2", ...
    if (path.size() < 4 || path[1] != "api" || path[2] != "v2") return status(404);
    const std::string_view area = path[3];
    const std::string& method = request.method;
    if (area == "session" && path.size() == 4) return answer(json::Object{{"accountId", sub}});
    if (area == "usage") return answer(json::Object{{"usedBytes", used}, {"quotaBytes", quota}});
    if (area == "account" && path.size() == 5 && path[4] == "deletion") {
      if (method == "POST") deletion = "requested";
      if (method == "DELETE") deletion = "none";
      return answer(json::Object{{"status", deletion}});
    }
    if (area == "download" && method == "GET") {
      const auto found = downloads.find(request.path);
      // A path that was never handed out gives 410; a known one whose blob has since been deleted
      // gives 404.
      if (found == downloads.end()) return status(410);
      const auto space = found->second.find(' ');
      const Library& library = libraries[found->second.substr(0, space)];
      const auto blob = library.blobs.find(found->second.substr(space + 1));
      if (blob == library.blobs.end()) return status(404);
      return {200, blob->second, {{"Content-Type", "application/octet-stream"}}};
    }
    if (area == "uploads") return uploads_route(request, path);
    if (area != "libraries") return status(404);
    return library_route(request, path);
  }

  Response library_route(const Request& request, const std::vector<std::string_view>& path) {
    const std::string& method = request.method;
    if (path.size() == 4 && method == "GET") {
      json::Array ids;
      for (const auto& [id, library] : libraries) ids.emplace_back(id);
      return answer(json::Object{{"libraries", std::move(ids)}, {"truncated", false}});
    }
    if (path.size() < 5) return status(404);
    const std::string id(path[4]);
    if (!Uuid::parse(id)) return status(400);
    const std::string_view what = path.size() > 5 ? path[5] : "";
    // The bytes of a blob are not parsed, and an empty body is allowed, so both pass as null. A
    // body that is there and is not JSON gives 400.
    const std::optional<json::Value> body = request.body.empty() || what == "blobs"
                                                ? std::optional<json::Value>(json::Value())
                                                : json::parse(request.body).ok();
    if (!body) return status(400);
    // Creates the library, so it has to come before the lookup that answers 404 for an unknown
    // one. Repeating it changes the name at most.
    if (path.size() == 5 && method == "PUT") {
      Library& library = libraries[id];
      if (const std::string* name = (*body)["name"].as_string()) library.name = *name;
      return answer(json::Object{{"id", id}});
    }
    const auto found = libraries.find(id);
    if (found == libraries.end()) return status(404);
    Library& library = found->second;
    if (what == "devices" && method == "POST") {
      library.devices.insert(*(*body)["device"].as_string());
      // The set ignores a device that registers again, whereas this counter notices it.
      ++library.device_registrations;
      return answer(json::Object{});
    }
    if (what == "blob-devices" && method == "POST") {
      library.blob_devices.insert(*(*body)["device"].as_string());
      return answer(json::Object{});
    }
    if (what == "subscriptions" && method == "PUT") return subscribe(library, *body);
    if (what == "ops" && method == "GET") return pull(library, request);
    if (what == "ops" && method == "POST") return receive_ops(library, *body);
    if (what == "bootstrap" && method == "GET") return bootstrap(library, request);
    if (what == "placements" && method == "POST") {
      for (const json::Value& hash : *(*body)["hashes"].as_array()) {
        library.placed.insert(*hash.as_string());
      }
      return answer(json::Object{});
    }
    // Split at its slashes, the path has eight parts: an empty one, "api", "v2", "libraries", the
    // id, "blobs", the kind and the hash.
    if (what == "blobs" && path.size() == 8) {
      const std::string key = std::string(path[6]) + "/" + std::string(path[7]);
      if (method == "PUT") {
        // The quota may be filled exactly: with 90 of 100 bytes used, 10 more are taken and 11
        // give 413. The test comes first, so a refused blob leaves nothing behind.
        if (used + static_cast<std::int64_t>(request.body.size()) > quota) return status(413);
        library.blobs[key] = request.body;
        used += static_cast<std::int64_t>(request.body.size());
        return answer(json::Object{});
      }
      if (method == "DELETE") {
        library.blobs.erase(key);
        return answer(json::Object{});
      }
      if (method == "GET") {
        if (!library.blobs.contains(key)) return status(404);
        // The bytes are not sent here. The client gets a fresh path and fetches them with a second
        // request, which `handler` can hold back.
        const std::string download = "/api/v2/download/" + random_text();
        downloads[download] = id + " " + key;
        return answer(json::Object{{"url", download}});
      }
    }
    return status(404);
  }

  Response subscribe(Library& library, const json::Value& body) {
    const std::string device = *body["device"].as_string();
    std::vector<std::string> shoots;
    for (const json::Value& shoot : *body["shoots"].as_array())
      shoots.push_back(*shoot.as_string());
    // Makes the entry of a new device before `follows` is asked. Records in shoots of the phone
    // thus count as followed already and get no snapshot below.
    std::vector<std::string>& current = library.subscriptions[device];
    // Has to be collected while `current` still holds the old list, since `follows` reads that
    // list.
    std::set<std::string> before;
    for (const auto& [key, op] : library.latest) {
      if (library.follows(device, key.first)) before.insert(key.first);
    }
    current = shoots;
    json::Array snapshots;
    std::set<std::string> seen;
    for (const auto& [key, op] : library.latest) {
      const std::string& record = key.first;
      // `latest` has an entry for each field, so a record turns up several times; `seen` lets it
      // through once.
      if (record.starts_with("card:") || !seen.insert(record).second) continue;
      if (before.contains(record) || !library.follows(device, record)) continue;
      // The record of a listed shoot is itself followed, but the snapshots are of photos.
      if (std::ranges::find(shoots, record) != shoots.end()) continue;
      snapshots.emplace_back(json::Object{{"photo", record}, {"record", library.snapshot(record)}});
    }
    return answer(json::Object{{"snapshots", std::move(snapshots)}});
  }

  // Sends what comes after the cursor in the order of the log. Each entry that is passed appears
  // once: as a drop, as a join, as itself, or within a gap.
  Response pull(Library& library, const Request& request) {
    const std::string device = param(request, "device").value_or("");
    const std::int64_t cursor = std::stoll(param(request, "cursor").value_or("0"));
    json::Array packets;
    std::optional<std::pair<std::int64_t, std::int64_t>> gap;
    // A run of entries that do not concern the device becomes one packet with its first and last
    // number, so that the client can still move its cursor past them. If 4, 5 and 6 are foreign
    // and 7 is followed, the packets are 4 to 6 and then 7. A gap must be closed before another
    // packet is added, or the order would break.
    const auto close_gap = [&] {
      if (gap) packets.emplace_back(json::Object{{"from", gap->first}, {"to", gap->second}});
      gap.reset();
    };
    for (const json::Value& entry : library.log) {
      const std::int64_t seq = *entry["seq"].as_i64();
      if (seq <= cursor) continue;
      if (packets.size() >= page_limit) break;
      const std::string& record = *entry["op"]["record"].as_string();
      // Has to be asked first: the device no longer follows the record, so the removal would
      // otherwise disappear in a gap and the device would not learn of it.
      if (library.leaves(device, entry["op"])) {
        close_gap();
        packets.emplace_back(json::Object{{"seq", seq}, {"drop", record}});
      } else if (library.follows(device, record)) {
        close_gap();
        // A photo that joins a shoot of the phone arrives whole.
        const std::string* field = entry["op"]["field"].as_string();
        if (field && field->starts_with("shoot:") && entry["op"]["kind"] == "add" &&
            library.phone_shoots.contains(field->substr(6))) {
          // The snapshot shows the record as it is now, not as it was at `seq`. It can already
          // contain operations with higher numbers, which still follow as entries of their own.
          packets.emplace_back(json::Object{
              {"seq", seq},
              {"join", json::Object{{"photo", record}, {"record", library.snapshot(record)}}}});
        } else {
          packets.push_back(entry);
        }
      } else {
        gap = gap ? std::pair(gap->first, seq) : std::pair(seq, seq);
      }
    }
    // No packet follows a run at the end, so it is closed here.
    close_gap();
    return answer(json::Object{{"packets", std::move(packets)}});
  }

  // Operations are taken in the order sent, and each gets a receipt, including one that was
  // already known.
  Response receive_ops(Library& library, const json::Value& body) {
    json::Array receipts;
    for (const json::Value& op : *body["ops"].as_array()) {
      receipts.emplace_back(json::Object{{"id", op["id"]}, {"seq", library.append(op)}});
    }
    return answer(json::Object{{"receipts", std::move(receipts)}});
  }

  Response bootstrap(Library& library, const Request& request) {
    // "cards" asks for the records of cards; any other value, or none, gives all the remaining
    // records.
    const bool cards = param(request, "shoot") == "cards";
    const std::optional<std::string> after = param(request, "after");
    std::set<std::string> records;
    for (const auto& [key, op] : library.latest) {
      if (key.first.starts_with("card:") == cards) records.insert(key.first);
    }
    json::Array page;
    std::optional<std::string> next;
    for (const std::string& record : records) {
      // `records` is sorted, so the last uid of a page is enough to resume after it, even if
      // records have been added in between.
      if (after && record <= *after) continue;
      // Tested when a further record turns up, so `next` is set only if there is more: with
      // exactly 100 records left the page is full and `next` is null.
      if (page.size() == page_limit) {
        next = *page.back()["uid"].as_string();
        break;
      }
      page.emplace_back(json::Object{{"uid", record}, {"record", library.snapshot(record)}});
    }
    json::Object out{{"records", std::move(page)},
                     {"head", static_cast<std::int64_t>(library.log.size())},
                     {"next", next ? json::Value(*next) : json::Value()}};
    if (cards) out.push_back({"shoot", "cards"});
    return answer(std::move(out));
  }

  Response uploads_route(const Request& request, const std::vector<std::string_view>& path) {
    // The bytes of a part need not be JSON. `body` is then empty, which matters just to the route
    // that begins an upload.
    const std::optional<json::Value> body = request.body.empty()
                                                ? std::optional<json::Value>(json::Value())
                                                : json::parse(request.body).ok();
    if (path.size() == 4 && request.method == "POST" && body) {
      const std::string library = *(*body)["library"].as_string();
      const std::string key = *(*body)["kind"].as_string() + "/" + *(*body)["hash"].as_string();
      // Blobs are stored by kind and hash, so bytes that the library already has need not be sent
      // again and no upload is begun.
      if (libraries[library].blobs.contains(key)) {
        return answer(json::Object{{"status", "already_present"}});
      }
      const std::string id = random_text();
      uploads[id] = {library,
                     *(*body)["kind"].as_string(),
                     *(*body)["hash"].as_string(),
                     *(*body)["size"].as_i64(),
                     {}};
      return answer(json::Object{{"id", id}, {"partSize", part_size}});
    }
    if (path.size() < 5) return status(404);
    const auto found = uploads.find(std::string(path[4]));
    if (found == uploads.end()) return status(404);
    Upload& upload = found->second;
    if (path.size() == 5 && request.method == "GET") {
      json::Array parts;
      // Names the parts that have arrived, from which a client can tell what is still to be sent.
      for (const auto& [number, bytes] : upload.parts) {
        parts.emplace_back(
            json::Object{{"num", number}, {"size", static_cast<std::int64_t>(bytes.size())}});
      }
      return answer(json::Object{{"parts", std::move(parts)}});
    }
    if (path.size() == 7 && path[5] == "parts" && request.method == "PUT") {
      // A part that is sent again replaces the earlier one, so a retry does not lengthen the
      // whole.
      upload.parts[std::stoll(std::string(path[6]))] = request.body;
      return answer(json::Object{});
    }
    if (path.size() == 6 && path[5] == "complete" && request.method == "POST") {
      std::string whole;
      for (const auto& [number, bytes] : upload.parts) whole += bytes;
      // On a mismatch the upload stays, so that parts can be sent again and the completion
      // repeated.
      if (static_cast<std::int64_t>(whole.size()) != upload.size ||
          blake3_hex(whole) != upload.hash) {
        return status(400);
      }
      used += upload.size;
      libraries[upload.library].blobs[upload.kind + "/" + upload.hash] = std::move(whole);
      // `upload` refers to this entry, so it may be erased only after its last use.
      uploads.erase(found);
      return answer(json::Object{});
    }
    return status(404);
  }
};

CloudStandIn::CloudStandIn(std::string account) : CloudStandIn(std::move(account), Hosts()) {}

// Kept out of `State`, so that a waiting download does not hold the lock that all other requests
// need.
struct CloudStandIn::Hold {
  std::mutex mutex;
  std::condition_variable released;
  bool held = false;
  int passing = 0;  // Downloads still let through while held.
  int begun = 0;
};

CloudStandIn::CloudStandIn(std::string account, Hosts hosts)
    : state_(std::make_shared<Guarded<State>>()), hold_(std::make_shared<Hold>()) {
  const auto state = state_->lock();
  state->account = std::move(account);
  state->hosts = std::move(hosts);
}

json::Object CloudStandIn::settings() const {
  const Hosts hosts = state_->lock()->hosts;
  return {{"cloud_host", hosts.cloud},
          {"sign_in_host", hosts.issuer},
          {"sign_in_client_id", hosts.client_id}};
}

LoopbackServer::Handler CloudStandIn::handler() {
  // Captures the shared pointers rather than this object, so a server can keep the handler after
  // the object is gone.
  return [state = state_, hold = hold_](const Request& request) -> Response {
    if (request.path.starts_with("/api/v2/download/")) {
      // The state is locked just inside this lambda and is free again while the download waits
      // below. Its entry reads "library kind/hash", so only blobs of the kind "full" are counted
      // and held.
      const bool original = [&] {
        const auto locked = state->lock();
        const auto found = locked->downloads.find(request.path);
        return found != locked->downloads.end() && found->second.contains(" full/");
      }();
      if (original) {
        std::unique_lock lock(hold->mutex);
        ++hold->begun;
        // After `hold_downloads(2)` the next two go straight on, and the third waits.
        if (hold->passing > 0) {
          --hold->passing;
        } else {
          // Returns at once if nothing is held; otherwise the condition is tested again on each
          // wakeup, so a spurious one lets nothing through.
          hold->released.wait(lock, [&] { return !hold->held; });
        }
      }
    }
    const auto locked = state->lock();
    // Testing the beginning also accepts a host that is followed by a port.
    if (request.host.starts_with(locked->hosts.issuer)) {
      if (request.path == "/oauth/token" && request.method == "POST") return locked->token(request);
      return status(404);
    }
    if (request.host.starts_with(locked->hosts.cloud)) return locked->cloud(request);
    return status(404);
  };
}

// Does what a browser visit to the sign-in page would lead to: reads the request from the query of
// `page` and returns the address to which the user is sent back.
std::string CloudStandIn::authorize(std::string_view page, std::optional<std::string> error) {
  const std::map<std::string, std::string> params = query_of(page);
  const auto value = [&](const char* name) {
    const auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
  };
  const std::string redirect = value("redirect_uri");
  std::string back = redirect + "?state=" + value("state");
  // A refusal still carries the state, by which the client knows its request, but stores no code.
  if (error) return back + "&error=" + *error;
  const auto locked = state_->lock();
  const std::string code = random_text();
  // Kept with the code so that `token` can later compare the verifier and the redirect with them.
  locked->codes[code] = {value("code_challenge"), redirect, locked->account};
  return back + "&code=" + code + "&iss=https%3A%2F%2F" + locked->hosts.issuer + "%2F";
}

std::string CloudStandIn::send_to_loopback(const std::string& url, const std::string& request) {
  // The 10 is the length of the address with its colon, so `host` is at the first digit of the
  // port, and `stoi` stops at the slash behind it. The URL has to contain that address.
  const std::size_t host = url.find("127.0.0.1:") + 10;
  const int port = std::stoi(url.substr(host));
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // If the connection fails, the answer stays empty. `MSG_NOSIGNAL` turns a connection that the
  // other side has closed into an error, where SIGPIPE would end the process.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::array<char, 1024> buffer{};
    // Reads until the server closes the connection or an error occurs; a server that keeps it open
    // would block the caller here.
    for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
      answer.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

std::string CloudStandIn::visit_loopback(const std::string& callback,
                                         std::string_view extra_headers) {
  const std::size_t host = callback.find("127.0.0.1:");
  const std::size_t path = callback.find('/', host);
  // The request line gets what follows the port, and the Host header the address with the port.
  // Each line in `extra_headers` must bring its own line end, because the empty line that ends the
  // request comes directly after them.
  return send_to_loopback(callback, "GET " + callback.substr(path) +
                                        " HTTP/1.1\r\nHost: " + callback.substr(host, path - host) +
                                        "\r\n" + std::string(extra_headers) + "\r\n");
}

std::string CloudStandIn::access_token(std::string_view sub, std::int64_t seconds) {
  return state_->lock()->issue_access(sub, seconds);
}

std::vector<std::string> CloudStandIn::issued_tokens() const {
  return state_->lock()->issued;
}

// Codes that have not been exchanged stay good, and `issued` still lists the revoked tokens.
void CloudStandIn::revoke_all() {
  const auto locked = state_->lock();
  locked->access.clear();
  locked->refresh.clear();
}

// Applies to tokens of later sign-ins and refreshes; those already out keep their expiry.
void CloudStandIn::set_token_lifetime(std::int64_t seconds) {
  state_->lock()->lifetime = seconds;
}

void CloudStandIn::set_faults(Faults faults) {
  const auto locked = state_->lock();
  locked->faults = faults;
  // Seeding anew makes the faults repeatable from here on: the same seed and the same order of
  // requests give the same course.
  locked->random.seed(faults.seed);
}

// Replaces what is left of an earlier count, so 0 ends the fault.
void CloudStandIn::lose_answers(std::string_view what, int times) {
  state_->lock()->lost_answers[std::string(what)] = times;
}

void CloudStandIn::set_usage(std::int64_t used, std::int64_t quota) {
  const auto locked = state_->lock();
  locked->used = used;
  locked->quota = quota;
}

// Goes straight into the log, without a token, a fault or a count of requests, and creates the
// library if it is unknown.
std::int64_t CloudStandIn::phone_send(std::string_view library, json::Value op) {
  return state_->lock()->libraries[std::string(library)].append(std::move(op));
}

// Writes one operation for each of the four fields and returns the number of the last.
std::int64_t CloudStandIn::phone_card(std::string_view library, const PhoneCard& card) {
  const auto guard = state_->lock();
  Library& cloud = guard->libraries[std::string(library)];
  const std::string record = "card:" + card.hash;
  std::int64_t seq = 0;
  const std::pair<std::string_view, std::string_view> fields[] = {{"content_hash", card.hash},
                                                                  {"quick_fp", card.quick_fp},
                                                                  {"card_label", card.label},
                                                                  {"cull", card.cull}};
  for (const auto& [field, value] : fields) {
    // Apart from the orders of the phone's other operations.
    const std::int64_t ord = 1'000'000 + static_cast<std::int64_t>(cloud.log.size());
    const bool cull = field == "cull";
    seq = cloud.append(
        json::Object{{"id", "phone:" + std::to_string(ord)},
                     {"device", "phone"},
                     {"ord", ord},
                     {"record", record},
                     {"field", std::string(field)},
                     {"kind", "set"},
                     {"value", std::string(value)},
                     {"base", cull && card.cull_base ? *card.cull_base : json::Value()},
                     {"wall", 1'900'000'000'000 + ord},
                     {"count", 0}});
  }
  return seq;
}

// Adds no operation. It makes the shoot one of the phone's, whose members `follows` then grants to
// each device with a subscription entry.
void CloudStandIn::phone_shoot(std::string_view library, std::string_view shoot,
                               std::string_view title) {
  state_->lock()->libraries[std::string(library)].phone_shoots[std::string(shoot)] = title;
}

void CloudStandIn::hold_downloads(int after) {
  const std::scoped_lock lock(hold_->mutex);
  hold_->held = true;
  // Replaces what was left of an earlier allowance.
  hold_->passing = after;
}

void CloudStandIn::release_downloads() {
  const std::scoped_lock lock(hold_->mutex);
  hold_->held = false;
  // Several downloads may be waiting, and all of them go on.
  hold_->released.notify_all();
}

// A held download is included, since it is counted before it waits. A test can thus tell that one
// has reached the hold.
int CloudStandIn::downloads_begun() const {
  const std::scoped_lock lock(hold_->mutex);
  return hold_->begun;
}

std::vector<json::Value> CloudStandIn::log(std::string_view library) const {
  // An unknown id becomes a new, empty library here, which `libraries` then lists as well.
  return state_->lock()->libraries[std::string(library)].log;
}

std::map<std::pair<std::string, std::string>, json::Value> CloudStandIn::values(
    std::string_view library) const {
  std::map<std::pair<std::string, std::string>, json::Value> values;
  const auto locked = state_->lock();
  for (const auto& [key, op] : locked->libraries[std::string(library)].latest) {
    // A removed field stays in the result as null, which tells it from a field that was never set.
    values[key] = op["kind"] == "remove" ? json::Value() : op["value"];
  }
  return values;
}

std::set<std::string> CloudStandIn::members(std::string_view library,
                                            std::string_view shoot) const {
  std::set<std::string> records;
  const auto locked = state_->lock();
  const Library& found = locked->libraries[std::string(library)];
  for (const auto& [key, op] : found.latest) {
    // The shoot is in the second half of the key, so all entries have to be looked through. A
    // membership that was taken back has the kind "remove" and does not count.
    if (key.second == "shoot:" + std::string(shoot) && op["kind"] == "add") {
      records.insert(key.first);
    }
  }
  return records;
}

// Stores the bytes under the given hash without checking it and without adding to `used`, unlike
// an upload through the routes.
void CloudStandIn::phone_upload(std::string_view library, std::string_view kind,
                                std::string_view hash, std::string bytes) {
  state_->lock()
      ->libraries[std::string(library)]
      .blobs[std::string(kind) + "/" + std::string(hash)] = std::move(bytes);
}

std::optional<std::string> CloudStandIn::blob(std::string_view library, std::string_view kind,
                                              std::string_view hash) const {
  const auto locked = state_->lock();
  const Library& found = locked->libraries[std::string(library)];
  const auto blob = found.blobs.find(std::string(kind) + "/" + std::string(hash));
  if (blob == found.blobs.end()) return std::nullopt;
  // Copied while the lock is held, so the caller's bytes do not change with a later request.
  return blob->second;
}

std::vector<std::string> CloudStandIn::libraries() const {
  std::vector<std::string> ids;
  const auto locked = state_->lock();
  for (const auto& [id, library] : locked->libraries) ids.push_back(id);
  return ids;
}

std::set<std::string> CloudStandIn::placed(std::string_view library) const {
  return state_->lock()->libraries[std::string(library)].placed;
}

int CloudStandIn::requests_from(std::string_view device) const {
  const auto locked = state_->lock();
  const auto found = locked->device_requests.find(std::string(device));
  return found == locked->device_requests.end() ? 0 : found->second;
}

// Looks the library up without creating it, so asking about an unknown one gives 0 and leaves no
// trace.
int CloudStandIn::device_registrations(std::string_view library) const {
  const auto locked = state_->lock();
  const auto found = locked->libraries.find(std::string(library));
  return found == locked->libraries.end() ? 0 : found->second.device_registrations;
}

// An unknown library and a device without a subscription both give an empty list, just as a
// subscription to no shoots does.
std::vector<std::string> CloudStandIn::followed(std::string_view library,
                                                std::string_view device) const {
  const auto locked = state_->lock();
  const auto found = locked->libraries.find(std::string(library));
  if (found == locked->libraries.end()) return {};
  const auto shoots = found->second.subscriptions.find(std::string(device));
  return shoots == found->second.subscriptions.end() ? std::vector<std::string>() : shoots->second;
}

}  // namespace vorlen::testing
