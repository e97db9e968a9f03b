#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "catalog/store/logical_photo.h"

namespace vorlen::browse {

// The selection that the details panel sums, under the name that the page gave it, so that it
// sums the same selection again after a change without sending its ids once more: a selection of
// a whole library is a large message. One at a time, as the panel shows one, and only in the
// opening of the library that it was kept in.
class KeptSelection {
 public:
  void keep(std::string name, std::uint64_t opening, std::vector<catalog::ImageId> ids) {
    *kept_.lock() = Kept{std::move(name), opening, std::move(ids)};
  }

  std::optional<std::vector<catalog::ImageId>> find(std::string_view name,
                                                    std::uint64_t opening) const {
    const auto kept = kept_.lock();
    if (!*kept || (*kept)->name != name || (*kept)->opening != opening) return std::nullopt;
    return (*kept)->ids;
  }

 private:
  struct Kept {
    std::string name;
    std::uint64_t opening = 0;
    std::vector<catalog::ImageId> ids;
  };
  Guarded<std::optional<Kept>> kept_;
};

}  // namespace vorlen::browse
