// The account's and the phone's stand-ins behind one loopback server, for the window rig. It
// writes the build settings that point the application at it to the file named first, then one
// line {"port", "authority"}, and answers one JSON line for each it reads:
//   {"approve": sign-in page link}      -> {"callback": the link that the browser would hand back}
//   {"authorize": connect page link}    -> {"answer": what the computer's listener said}
//   {"card": {"hash", "label", "cull"}} -> {"seq": the cull's place in the library's log}
//   {"libraries": null}                 -> {"libraries": [...]}

#include <fstream>
#include <iostream>

#include "base/json/codec.h"
#include "testing/cloud_stand_in.h"
#include "testing/stand_in_cloud.h"

namespace vorlen::testing {
namespace {

json::Value answer(StandInCloud& account, CloudStandIn& phone, const json::Value& request) {
  if (const std::string* link = request["approve"].as_string()) {
    return json::Object{{"callback", account.approve(*link, StandInCloud::ada())}};
  }
  if (const std::string* link = request["authorize"].as_string()) {
    return json::Object{{"answer", CloudStandIn::visit_loopback(phone.authorize(*link))}};
  }
  if (request.find("libraries")) {
    json::Array names;
    for (const std::string& library : phone.libraries()) names.emplace_back(library);
    return json::Object{{"libraries", std::move(names)}};
  }
  if (const json::Value* card = request.find("card")) {
    const std::vector<std::string> libraries = phone.libraries();
    if (libraries.empty()) return json::Object{{"error", "no library yet"}};
    const std::string hash = *(*card)["hash"].as_string();
    return json::Object{{"seq", phone.phone_card(libraries.front(),
                                                 {hash, "7:" + hash, *(*card)["label"].as_string(),
                                                  *(*card)["cull"].as_string(), std::nullopt})}};
  }
  return json::Object{{"error", "unknown request"}};
}

int run(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return 2;
  StandInCloud account;
  CloudStandIn phone(StandInCloud::ada().id, {StandInCloud::sign_in_host, StandInCloud::cloud_host,
                                              StandInCloud::client_id});
  account.fall_back_to(phone.handler());
  std::ofstream(arguments.front()) << json::to_text(StandInCloud::settings());
  std::cout << json::to_text(json::Object{{"port", account.server().port()},
                                          {"authority", account.server().authority().native()}})
            << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    const auto request = json::parse(line);
    std::cout << json::to_text(request ? answer(account, phone, *request)
                                       : json::Value(json::Object{{"error", "not JSON"}}))
              << std::endl;
  }
  return 0;
}

}  // namespace
}  // namespace vorlen::testing

int main(int argc, char** argv) {
  return vorlen::testing::run({argv + 1, argv + argc});
}
