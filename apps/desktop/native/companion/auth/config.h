#pragma once

#include <optional>
#include <string>

#include "native/bridge/build_settings.h"
#include "native/net/url.h"

namespace vorlen::companion_auth {

// What this build needs to ask the sign-in issuer for tokens of its own.
struct Config {
  net::Url issuer;  // An https root, such as "https://sign-in.example/".
  std::string client_id;
};

// Only a release build with a cloud, an issuer and a well-formed client id has one.
std::optional<Config> config(const bridge::BuildSettings& settings);

}  // namespace vorlen::companion_auth

namespace vorlen::companion_cloud {

// The root of the cloud sync service, in a release build that names one; nothing otherwise.
std::optional<net::Url> base(const bridge::BuildSettings& settings);

}  // namespace vorlen::companion_cloud
