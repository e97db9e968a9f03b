#pragma once

#include <map>
#include <optional>
#include <span>

#include "base/embedded_file.h"
#include "native/platform/scheme.h"

namespace vorlen::shell {

// The interface's files, which the program carries in one pack (see `apps/desktop/pack.js`).
class WebAssets {
 public:
  // `pack` must outlive this.
  explicit WebAssets(std::string_view pack);

  // The file at a URL path, such as "/icon.png".
  std::optional<Bytes> find(std::string_view path) const;
  // Any path without a file of its own gives the page.
  platform::SchemeResponse serve(const platform::SchemeRequest& request) const;

 private:
  struct Entry {
    std::size_t size;
    std::string_view compressed;
  };

  std::map<std::string, Entry, std::less<>> entries_;
  std::string policy_;
};

// The pack. Only the application has it, not the driver.
std::span<const EmbeddedFile> web_pack();

}  // namespace vorlen::shell
