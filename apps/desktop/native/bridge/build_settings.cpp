/*
 * Builds the settings from the embedded file and the caller's overrides, and tells from the
 * identifier which flavour the build is.
 */
#include "native/bridge/build_settings.h"

#include "base/json/record.h"

namespace vorlen::bridge {

JSON_RECORD_WITH(BuildSettings, strict, release_identifier, identifier, update_host, update_key,
                 feed_key, sample_pack_bytes, sample_pack_sha256, cloud_host, sign_in_host,
                 sign_in_client_id, analytics_host, analytics_key, crash_dsn, protected_library,
                 smoke_root, smoke_account, automation);

Result<BuildSettings, json::Error> BuildSettings::load(const json::Object& overrides) {
  // A parse error returns to the caller here. The text must hold a JSON object, since the
  // overrides are appended to its members.
  json::Value settings = TRY(json::parse(build_settings_files().front().contents));
  json::Object& members = *settings.as_object();
  members.insert(members.end(), overrides.begin(), overrides.end());
  return json::from_value<BuildSettings>(json::sorted(std::move(settings)));
}

Flavour BuildSettings::flavour() const {
  // Whole strings are compared: with the release identifier "app", "app.dev" is development and
  // "app.dev2" is foreign.
  if (identifier == release_identifier) return Flavour::release;
  if (identifier == release_identifier + ".dev") return Flavour::development;
  return identifier == release_identifier + ".verify" ? Flavour::verification : Flavour::foreign;
}

}  // namespace vorlen::bridge
