#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "base/json/value.h"
#include "testing/loopback_server.h"

namespace vorlen::testing {

// The sign-in issuer and the account API, as the application's requests expect them, behind a
// loopback server. Further endpoints can be added beside them with `route`.
//
//   StandInCloud cloud;
//   Driver app(home.path(), {.settings = StandInCloud::settings(), .server = &cloud.server()});
//   app.launch_with(cloud.approve(opened_url, StandInCloud::ada()));
class StandInCloud {
 public:
  struct User {
    std::string id;
    std::string email;
    std::string first_name;
    std::string last_name;
  };
  static User ada() { return {"user-ada", "ada@example.com", "Ada", "Lovelace"}; }
  static User grace() { return {"user-grace", "grace@example.com", "Grace", "Hopper"}; }

  static constexpr const char* cloud_host = "api.vorlen.test";
  static constexpr const char* sign_in_host = "accounts.vorlen.test";
  static constexpr const char* client_id = "VorlenDesktop016";
  // The build settings that point the application here.
  static json::Object settings();

  StandInCloud();

  LoopbackServer& server() { return server_; }

  // Plays the browser and the issuer: checks the sign-in page's link, signs `user` in and answers
  // the call-back link that the issuer would send back to the desktop.
  std::string approve(const std::string& sign_in_url, const User& user);

  // Answers requests of `method` to `path` on `host` in place of the built-in ones.
  using Handler = std::function<LoopbackServer::Response(const LoopbackServer::Request&)>;
  void route(std::string host, std::string method, std::string path, Handler handler);
  // Answers what neither a route nor the account API takes, such as the sync service.
  void fall_back_to(Handler handler);

  // Sessions that the cloud still honours, and the codes exchanged so far.
  std::size_t live_sessions() const;
  std::size_t exchanges() const;
  std::size_t revocations() const;
  std::vector<std::string> issued_tokens() const;
  // Every later profile read is answered with `status`; 0 answers normally.
  void answer_profile_with(int status);
  // Tokens expire after this long.
  void set_session_lifetime(std::int64_t seconds);

 private:
  struct Grant {
    std::string state;
    std::string challenge;
    std::string redirect;
    User user;
    bool used = false;
  };
  struct State {
    std::map<std::string, Grant> grants;   // By code.
    std::map<std::string, User> sessions;  // By token.
    std::vector<std::string> issued;
    std::map<std::tuple<std::string, std::string, std::string>, Handler> routes;
    Handler fallback;
    std::size_t exchanges = 0;
    std::size_t revocations = 0;
    int profile_status = 0;
    std::int64_t lifetime = 30 * 24 * 3600;
  };

  LoopbackServer::Response handle(const LoopbackServer::Request& request);
  LoopbackServer::Response exchange(const LoopbackServer::Request& request);
  LoopbackServer::Response revoke(const LoopbackServer::Request& request);
  LoopbackServer::Response profile(const LoopbackServer::Request& request);

  mutable std::mutex mutex_;
  State state_;
  LoopbackServer server_;
};

}  // namespace vorlen::testing
