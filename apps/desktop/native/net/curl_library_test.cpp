#include "native/net/curl_library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "native/net/url.h"

namespace vorlen::net {
namespace {

bool is_loaded() {
  void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (library != nullptr) ::dlclose(library);
  return library != nullptr;
}

// Loading it with the program would cost each launch its dozen libraries before the window opens.
// Each test runs in a process of its own, so nothing before this one has gone on the network.
TEST(CurlLibrary, IsLoadedOnlyOnceAnAddressIsRead) {
  ASSERT_FALSE(is_loaded());
  const std::optional<Url> url = Url::parse("https://Photos.example/a?c");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->host, "photos.example");
  EXPECT_TRUE(is_loaded());
  EXPECT_EQ(curl_library(), curl_library());
}

}  // namespace
}  // namespace vorlen::net
