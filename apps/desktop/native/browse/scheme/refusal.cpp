/*
 * Writes a refusal as a response, and reads an error code back out of one. A refusal takes one of
 * two shapes: a JSON body with code and message, or plain text with the code in a header. Reading
 * tries the header, then the body, and maps the word through a table; the status decides only when
 * neither gives a word.
 */
#include "native/browse/scheme/refusal.h"

#include "base/json/record.h"

namespace vorlen::scheme {
namespace {

using platform::SchemeResponse;

// Spelled out again in access-control-expose-headers below; a new name has to go in both, or
// scripts of another origin cannot read it.
constexpr const char* code_header = "x-vorlen-error";

struct JsonRefusal {
  std::string code;
  std::string message;
};
JSON_RECORD(JsonRefusal, code, message);

std::optional<std::string> code_word_of(const SchemeResponse& response) {
  if (response.headers.contains(code_header)) return response.headers.at(code_header);
  // A body that does not read as this record gives no word, which sends the caller to the status.
  const auto body = json::read<JsonRefusal>(ByteView(response.body).text());
  return body ? std::optional(body->code) : std::nullopt;
}

ErrorCode error_code_of_word(std::string_view word) {
  using enum ErrorCode;
  static const std::map<std::string_view, ErrorCode> codes{
      {"cancelled", cancelled},
      {"source_unavailable", file_missing},
      {"drive_not_answering", timeout},
      {"not_found", not_found},
      {"removed", not_found},
      {"no_catalog", library_unavailable},
      {"root_unavailable", library_unavailable},
      {"bad_request", invalid_input},
      {"bad_source", invalid_input},
      {"unsupported_raw", invalid_input},
      {"write", io},
      {"store_io", io},
      {"cache_error", io},
      {"source_open", io},
      {"source_root", io},
      {"source_read", io},
      {"source_link", file_missing},
      {"catalog_error", database},
      {"catalog_sqlite", database},
      {"resize", decode},
      {"jpeg_decode", decode},
      {"orientation", decode},
      {"decode_failed", decode},
      {"timeout", timeout},
      {"descriptor_required", conflict},
      {"invalid_uid", internal},
      {"unsafe_rel_path", internal},
      {"source_unsafe_rel_path", internal},
  };
  // Detail after a bracket is cut off, so "decode_failed(x)" is looked up as "decode_failed".
  // Without a bracket the whole word is kept.
  const auto found = codes.find(word.substr(0, word.find('(')));
  // An unknown word ends here as unavailable; the status is not asked, even if it is a 404.
  return found != codes.end() ? found->second : unavailable;
}

ErrorCode error_code_of_status(int status) {
  switch (status) {
    case 400:
    case 422: return ErrorCode::invalid_input;
    // Differs from the word "not_found", which maps to not_found: a bare 404 is read as a missing
    // file.
    case 404: return ErrorCode::file_missing;
    case 409: return ErrorCode::conflict;
    case 503: return ErrorCode::unavailable;
    default: return ErrorCode::internal;
  }
}

}  // namespace

SchemeResponse Refusal::response() const {
  // Not to be stored, since a reason such as a silent drive can pass and the same address may then
  // succeed.
  SchemeResponse response{status,
                          {{"cache-control", "no-store"}, {"access-control-allow-origin", "*"}}};
  if (is_json) {
    response.headers["content-type"] = "application/json; charset=utf-8";
    append(response.body, json::write(JsonRefusal{code, message}));
    return response;
  }
  response.headers["content-type"] = "text/plain; charset=utf-8";
  response.headers["access-control-expose-headers"] = "x-vorlen-error, x-vorlen-source-ext";
  response.headers[code_header] = code;
  if (source_extension) response.headers["x-vorlen-source-ext"] = *source_extension;
  append(response.body, message);
  return response;
}

ErrorCode error_code_of(const SchemeResponse& response) {
  const std::optional<std::string> word = code_word_of(response);
  return word ? error_code_of_word(*word) : error_code_of_status(response.status);
}

}  // namespace vorlen::scheme
