#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/json/value.h"
#include "testing/loopback_server.h"

namespace vorlen::testing {

// The cloud sync service and the sign-in issuer, in memory, behind a `LoopbackServer`: enough of
// both to connect a computer for phone sync and to play the phone.
//
//   CloudStandIn cloud;
//   LoopbackServer server(cloud.handler());
//   Driver app(home, {.settings = cloud.settings(), .server = &server});
class CloudStandIn {
 public:
  struct Hosts {
    std::string issuer = "sign-in.vorlen.test";
    std::string cloud = "cloud.vorlen.test";
    std::string client_id = "vorlenTestClient";
  };

  // How often requests that change the cloud go wrong, each out of a hundred, drawn from `seed`.
  struct Faults {
    int lost = 0;     // Never reach the cloud; the client sees a failure.
    int unheard = 0;  // Reach it, but the answer is lost.
    std::uint32_t seed = 1;
  };

  // `account` is who signs in at the issuer's page.
  explicit CloudStandIn(std::string account = "user-1");
  CloudStandIn(std::string account, Hosts hosts);

  // The build settings that point a release build here.
  json::Object settings() const;
  LoopbackServer::Handler handler();

  // What the browser does with the issuer's page: answers where the issuer sends it back, with a
  // code for the account that signed in, or with `error` in place of a code.
  std::string authorize(std::string_view page, std::optional<std::string> error = {});

  // What the browser then does: asks the loopback address for the call-back, and answers what it
  // was told, status line and all.
  static std::string visit_loopback(const std::string& callback,
                                    std::string_view extra_headers = "");
  // The same with a request of its own, such as a forged one.
  static std::string send_to_loopback(const std::string& url, const std::string& request);

  // An access token for `sub` as the issuer signs them, living `seconds`.
  std::string access_token(std::string_view sub, std::int64_t seconds = 3600);
  // Every access and refresh token handed out so far.
  std::vector<std::string> issued_tokens() const;
  // Makes every token issued so far useless, and refresh tokens refused as "invalid_grant".
  void revoke_all();
  // How long the tokens that the issuer hands out from now on live.
  void set_token_lifetime(std::int64_t seconds);
  void set_faults(Faults faults);
  // The cloud handles the next `times` changing requests whose path ends in "/" + `what`, but
  // their answers are lost.
  void lose_answers(std::string_view what, int times = 1);
  // Blobs that would take the account past `quota` bytes are refused.
  void set_usage(std::int64_t used, std::int64_t quota);

  // The phone's side of a library: writes `op` (a sync operation as JSON) as the phone would, and
  // answers its place in the log.
  std::int64_t phone_send(std::string_view library, json::Value op);
  // A decision that the phone made about a file still on a card: what the card tells of the file,
  // then the cull, one entry each, as the phone writes them. The cull names `cull_base` as the
  // version it replaces, if given. Answers the cull's place in the log.
  struct PhoneCard {
    std::string hash;  // The file's content hash, 64 hex digits.
    std::string quick_fp;
    std::string label;
    std::string cull;
    std::optional<json::Value> cull_base;
  };
  std::int64_t phone_card(std::string_view library, const PhoneCard& card);
  // Makes `shoot` one that the phone started, titled `title`. Every computer of the library sees
  // its photos, and they join it as records of the phone.
  void phone_shoot(std::string_view library, std::string_view shoot, std::string_view title);
  // Holds every download of an original after the next `after` until `release_downloads`.
  void hold_downloads(int after = 0);
  void release_downloads();
  // How many downloads of originals have begun.
  int downloads_begun() const;
  // The library's log as it stands, each entry {"seq", "op"}.
  std::vector<json::Value> log(std::string_view library) const;
  // The current value of every (record, field), last writer winning.
  std::map<std::pair<std::string, std::string>, json::Value> values(std::string_view library) const;
  // The records that belong to `shoot` now: what the phone shows of it, and so may edit.
  std::set<std::string> members(std::string_view library, std::string_view shoot) const;
  // Puts a blob in the cloud as the phone would upload it.
  void phone_upload(std::string_view library, std::string_view kind, std::string_view hash,
                    std::string bytes);
  std::optional<std::string> blob(std::string_view library, std::string_view kind,
                                  std::string_view hash) const;
  std::vector<std::string> libraries() const;
  std::set<std::string> placed(std::string_view library) const;
  // How many requests of the device header `device` reached the cloud.
  int requests_from(std::string_view device) const;
  // How many times a device registered itself with the library.
  int device_registrations(std::string_view library) const;
  // The shoots that `device` last said it follows in the library.
  std::vector<std::string> followed(std::string_view library, std::string_view device) const;

 private:
  struct State;
  struct Hold;
  std::shared_ptr<Guarded<State>> state_;
  std::shared_ptr<Hold> hold_;
};

}  // namespace vorlen::testing
