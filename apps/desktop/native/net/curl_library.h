#pragma once

#include <curl/curl.h>

// libcurl, loaded the first time a request is sent or a web address is read rather than with the
// program: it brings a dozen libraries of its own (TLS, LDAP, SSH, Kerberos), which each launch
// would otherwise read from the disk and map before its window opens.
namespace vorlen::net {

// The functions of libcurl that this program calls.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_free) free;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
};

// Loads the library once, and initialises it; nothing where it is missing or lacks a function,
// which is logged once.
const CurlLibrary* curl_library();

}  // namespace vorlen::net
