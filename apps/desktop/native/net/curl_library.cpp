/*
 * Opens libcurl at run time and fills a table with the addresses of its functions. The table is
 * handed out only when each function was found and the global initialisation succeeded. The
 * outcome, good or bad, is kept for the whole process, so a failed load is not tried again.
 */
#include "native/net/curl_library.h"

#include <dlfcn.h>

#include <optional>

#include "base/log.h"

namespace vorlen::net {
namespace {

// The name that libcurl's programming interface has had since version 7.16.
constexpr const char* library_name = "libcurl.so.4";

// The pointer type is taken from the field, and nothing checks that it fits the symbol: name and
// field must be paired correctly by the caller.
template <class Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) log_line("libcurl has no {}", name);
  return function != nullptr;
}

std::optional<CurlLibrary> load() {
  // `RTLD_NOW` makes unresolved symbols fail here and not at a later call; `RTLD_LOCAL` keeps the
  // library's symbols from serving libraries loaded afterwards.
  void* library = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = ::dlerror();
    log_line("libcurl could not be loaded: {}", why != nullptr ? why : "");
    return std::nullopt;
  }
  // Kept loaded for the rest of the process: connections of every thread stay open in it.
  CurlLibrary curl{};
  // The chain stops at the first function that is missing, so only that one is logged.
  const bool complete =
      find(library, "curl_global_init", curl.global_init) &&
      find(library, "curl_free", curl.free) &&
      find(library, "curl_slist_append", curl.slist_append) &&
      find(library, "curl_slist_free_all", curl.slist_free_all) &&
      find(library, "curl_easy_init", curl.easy_init) &&
      find(library, "curl_easy_setopt", curl.easy_setopt) &&
      find(library, "curl_easy_cleanup", curl.easy_cleanup) &&
      find(library, "curl_multi_init", curl.multi_init) &&
      find(library, "curl_multi_cleanup", curl.multi_cleanup) &&
      find(library, "curl_multi_add_handle", curl.multi_add_handle) &&
      find(library, "curl_multi_remove_handle", curl.multi_remove_handle) &&
      find(library, "curl_multi_perform", curl.multi_perform) &&
      find(library, "curl_multi_poll", curl.multi_poll) &&
      find(library, "curl_multi_info_read", curl.multi_info_read) &&
      find(library, "curl_url", curl.url) && find(library, "curl_url_cleanup", curl.url_cleanup) &&
      find(library, "curl_url_set", curl.url_set) && find(library, "curl_url_get", curl.url_get);
  if (!complete) return std::nullopt;
  if (const CURLcode initialised = curl.global_init(CURL_GLOBAL_DEFAULT); initialised != CURLE_OK) {
    log_line("libcurl could not be initialised ({})", static_cast<int>(initialised));
    return std::nullopt;
  }
  return curl;
}

}  // namespace

const CurlLibrary* curl_library() {
  // The language runs this initialiser once even when several threads arrive together; the others
  // wait for it.
  static const std::optional<CurlLibrary> loaded = load();
  return loaded ? &*loaded : nullptr;
}

}  // namespace vorlen::net
