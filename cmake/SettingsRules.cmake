# What a build's settings may not combine. Run alone, `cmake -DVORLEN_…=… -P SettingsRules.cmake`,
# it checks the settings that it is given, which is how its test tries them without a build.
function(vorlen_check_settings)
  if(VORLEN_IDENTIFIER STREQUAL "app.vorlen")
    message(FATAL_ERROR
            "app.vorlen names the previous version's data folder; choose another identifier")
  endif()
  # A build that takes updates is one for users, and any WebDriver session that attaches to it can
  # call every command. Such a release is built from the `package` preset, which blanks the setting.
  if(NOT VORLEN_UPDATE_HOST STREQUAL "" AND VORLEN_AUTOMATION STREQUAL "allowed")
    message(FATAL_ERROR
            "a build that names an update host is for users and may not allow automation; "
            "configure it with --preset package")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vorlen_check_settings()
endif()
