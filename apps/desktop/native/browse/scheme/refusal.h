#pragma once

#include <optional>
#include <string>

#include "base/failure.h"
#include "native/platform/scheme.h"

namespace vorlen::scheme {

// Why a request for a picture gets none.
struct Refusal {
  int status = 500;
  std::string code;
  std::string message;
  std::optional<std::string> source_extension = {};  // Of an original that gave no preview.
  bool is_json = false;

  static Refusal bad_request(std::string message) {
    return {400, "bad_request", std::move(message)};
  }
  static Refusal not_raw() { return {400, "bad_source", "RAW source unavailable"}; }
  static Refusal root_unavailable() {
    return {404, "root_unavailable", "the image's library root is unavailable"};
  }
  // Another file took the photo's place: nothing is made from whatever stands there now.
  static Refusal set_aside() {
    return {404, "source_unavailable", "the image's original was replaced by another file"};
  }
  static Refusal drive_not_answering() {
    return {504, "drive_not_answering", "the drive of the image's original does not answer"};
  }

  // The same as a JSON body, which is how the tile protocol words its own. Otherwise the message is
  // the body and the code a header.
  Refusal in_json() const { return {status, code, message, source_extension, true}; }

  platform::SchemeResponse response() const;
};

// How a response with a status of 400 or more is reported.
ErrorCode error_code_of(const platform::SchemeResponse& response);

}  // namespace vorlen::scheme
