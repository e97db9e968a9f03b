# The build settings, each a CMake option: `cmake --preset default -DVORLEN_UPDATE_HOST=…`.
# The program reads them as `bridge::BuildSettings`. A blank host or key switches its feature off.
set(build_settings "{}")

macro(vorlen_setting name default description)
  string(TOUPPER VORLEN_${name} option)
  set(${option} "${default}" CACHE STRING "${description}")
  string(JSON build_settings SET "${build_settings}" ${name} "\"${${option}}\"")
endmacro()

vorlen_setting(release_identifier "app.vorlen.desktop-v2" "The identifier of released builds")
vorlen_setting(identifier "${VORLEN_RELEASE_IDENTIFIER}"
               "This build's: the release identifier, or that with .dev or .verify")
vorlen_setting(update_host "" "The host of updates, messages and the sample pack")
vorlen_setting(update_key "" "The minisign public key of updates, in base64")
vorlen_setting(feed_key "" "The public key of the message feed")
vorlen_setting(sample_pack_bytes "" "The size of the sample pack")
vorlen_setting(sample_pack_sha256 "" "The digest of the sample pack")
vorlen_setting(cloud_host "" "The host of accounts and companion sync")
vorlen_setting(sign_in_host "" "The host of the sign-in issuer")
vorlen_setting(sign_in_client_id "" "The client id at the sign-in issuer")
vorlen_setting(analytics_host "" "The host of product analytics")
vorlen_setting(analytics_key "" "The project key of product analytics")
vorlen_setting(crash_dsn "" "The DSN of crash reports")
vorlen_setting(protected_library "" "A folder that is never written to or imported from")
vorlen_setting(smoke_root "" "The folder of release smoke tests")
vorlen_setting(smoke_account "" "The login name that runs release smoke tests")
vorlen_setting(automation "allowed"
               "\"allowed\" lets WebDriver drive the window, for tests; blank in builds for users")

include(${CMAKE_CURRENT_LIST_DIR}/SettingsRules.cmake)
vorlen_check_settings()

set(build_settings_file ${PROJECT_BINARY_DIR}/build-settings.json)
file(CONFIGURE OUTPUT ${build_settings_file} CONTENT "${build_settings}" @ONLY)
