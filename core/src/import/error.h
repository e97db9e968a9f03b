#pragma once

#include <string>
#include <string_view>

#include "base/sqlite/error.h"

namespace vorlen::catalog {
struct EditError;
}
namespace vorlen::upgrade {
struct TrialError;
}

namespace vorlen::import {

// The most subfolders, and the most shoots, that one import can have.
constexpr std::size_t max_shoot_keys = 10'000;

// Why an import cannot be prepared or cannot go on. Codes are stored with failed jobs, so they are
// only ever added.
struct ImportError {
  std::string code;
  std::string message;
  // Of "catalog_disk_full": the catalog on the disk that is full, where it is known.
  std::string full_disk_file = {};

  ImportError(std::string_view error_code, std::string text)
      : code(error_code), message(std::move(text)) {}
  ImportError(const sqlite::Error& error);
  ImportError(const catalog::EditError& error);
  ImportError(const upgrade::TrialError& error);

  static ImportError no_catalog();
  static ImportError invalid_request(std::string_view detail);
  static ImportError root_not_found();
  // With the host's reason, where it gave one.
  static ImportError root_unavailable(std::string_view reason = {});
  static ImportError target_not_found();
  static ImportError shoot_not_found();
  static ImportError too_many_subfolders();
  static ImportError copy_overlaps_source();
  static ImportError cannot_publish_safely();
  static ImportError probe_cleanup();
  // A part of the catalog refused a write, and said why.
  static ImportError catalog_failed(std::string why);
};

template <class T>
using ImportResult = Result<T, ImportError>;

}  // namespace vorlen::import
