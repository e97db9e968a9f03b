#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/embedded_file.h"
#include "base/json/value.h"

namespace vorlen::bridge {

constexpr std::string_view product_name = "Vorlen (New)";
constexpr std::string_view app_version = "2.0.0-beta.13";

// Which of our builds an identifier names.
enum class Flavour { release, development, verification, foreign };

// What `cmake/Settings.cmake` fixes for a build. A blank host or key switches its feature off.
struct BuildSettings {
  std::string release_identifier;
  std::string identifier;
  std::string update_host;
  std::string update_key;
  std::string feed_key;
  std::string sample_pack_bytes;
  std::string sample_pack_sha256;
  std::string cloud_host;
  std::string sign_in_host;
  std::string sign_in_client_id;
  std::string analytics_host;
  std::string analytics_key;
  std::string crash_dsn;
  std::string protected_library;
  std::string smoke_root;
  std::string smoke_account;
  std::string automation;  // "allowed" where `--automation` may hand the window to WebDriver.

  // This build's settings, with those of `overrides` in their place.
  static Result<BuildSettings, json::Error> load(const json::Object& overrides = {});

  Flavour flavour() const;
};

// The one file that the build writes them to.
std::span<const EmbeddedFile> build_settings_files();

}  // namespace vorlen::bridge
