/*
 * Finds the user's pictures and documents folders: the one configured for the desktop if GLib
 * reports it, else the usual English name under the home folder, or nothing when no home is known.
 */
#include "native/platform/user_folders.h"

#include <glib.h>

#include "native/platform/process.h"

namespace vorlen::platform {
namespace {

std::optional<Path> user_folder(GUserDirectory which, std::string_view usual_name) {
  if (const char* configured = g_get_user_special_dir(which)) return configured;
  const std::optional<Path> home = home_folder();
  return home ? std::optional(*home / usual_name) : std::nullopt;
}

}  // namespace

std::optional<Path> pictures_folder() {
  return user_folder(G_USER_DIRECTORY_PICTURES, "Pictures");
}

std::optional<Path> documents_folder() {
  return user_folder(G_USER_DIRECTORY_DOCUMENTS, "Documents");
}

}  // namespace vorlen::platform
