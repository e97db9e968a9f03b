// The account's and the phone's stand-ins behind one loopback server, for the window rig. It
// writes the build settings that point the application at it to the file named first, then one
// line {"port", "authority"}, and answers one JSON line for each it reads:
//   {"approve": sign-in page link}      -> {"callback": the link that the browser would hand back}
//   {"authorize": connect page link}    -> {"answer": what the computer's listener said}
//   {"card": {"hash", "label", "cull"}} -> {"seq": the cull's place in the library's log}
//   {"card": {"file", "label", "cull"}} -> the same for the photo at the path "file", as its card
//                                          would tell of it
//   {"libraries": null}                 -> {"libraries": [...]}

#include <fstream>
#include <iostream>

#include "base/json/codec.h"
#include "files/digest.h"
#include "testing/cloud_stand_in.h"
#include "testing/stand_in_cloud.h"

namespace vorlen::testing {
namespace {

std::optional<files::Digest> digest_of(const std::string& path) {
  const Path file(path);
  const auto folder = files::Dir::open(file.parent_path());
  if (!folder) return std::nullopt;
  const auto opened = folder->open_file(file.filename().native());
  if (!opened) return std::nullopt;
  Bytes buffer(1 << 20);
  return files::digest(*opened, buffer).ok();
}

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
    std::string hash;
    std::string quick_fp;
    if (const std::string* path = (*card)["file"].as_string()) {
      const auto digest = digest_of(*path);
      if (!digest) return json::Object{{"error", "the file cannot be read"}};
      hash = digest->hash;
      quick_fp = digest->quick_fp;
    } else if (const std::string* given = (*card)["hash"].as_string()) {
      hash = *given;
      quick_fp = "7:" + hash;
    }
    const std::string* label = (*card)["label"].as_string();
    const std::string* cull = (*card)["cull"].as_string();
    if (hash.empty() || !label || !cull) return json::Object{{"error", "the card is incomplete"}};
    return json::Object{{"seq", phone.phone_card(libraries.front(),
                                                 {hash, quick_fp, *label, *cull, std::nullopt})}};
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
