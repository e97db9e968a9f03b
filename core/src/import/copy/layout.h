#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/civil_time.h"
#include "base/json/record.h"

// Where a copied photo lands, by templates that mix text with tokens such as "{YYYY}".
namespace vorlen::import {

// What to do when a file of that name is there already. Replacing it is never offered.
NAMED_ENUM(NameCollision, keep_both, skip_same_name);

// As the user typed them.
struct LayoutSettings {
  std::string folder_template = "{YYYY}/{YYYY-MM-DD}";
  bool split_raw_jpg = true;
  std::string file_name_template = {};  // Empty keeps each file's own name.
  NameCollision collision = NameCollision::keep_both;
};
JSON_RECORD(LayoutSettings, folder_template, split_raw_jpg, file_name_template, collision);

// Which kinds of photo a copy brings: JPEGs, RAW files or both. The folders that split them follow.
struct CopiedKinds {
  bool jpeg = true;
  bool raw = true;
};

struct TemplateError {
  std::string message;
};

template <class T>
using TemplateResult = Result<T, TemplateError>;

struct NameFacts {
  std::string_view source_name;
  std::string shoot;   // Empty when there is none,
  std::string camera;  // and so is this.
  CivilTime day;       // Under which the photo is filed.
  std::uint32_t sequence = 1;
  std::optional<CivilTime> captured;
  bool is_jpeg = false;
};

// Every component is safe as a name on any common file system.
struct RelativePath {
  std::vector<std::string> folders;
  std::string file_name;

  std::string joined(std::string_view separator = "/") const;
};

class Layout {
 public:
  enum class TokenKind { year, month, day, date, compact_date, time, shoot, camera, original, seq };
  struct Token {
    TokenKind kind;
    int width = 4;  // Of `seq`.
  };
  using Parts = std::vector<std::variant<std::string, Token>>;

  static TemplateResult<Layout> compile(const LayoutSettings& settings);

  TemplateResult<RelativePath> relative_path(const NameFacts& facts) const;
  // "2026 / 2026-03-12 / RAW" and the same with the file's name, for a fixed sample photo.
  TemplateResult<std::string> folder_example() const;
  // The same for a sample photo of each kind in `kinds` taken on `day`, one example a kind.
  TemplateResult<std::string> folder_example(const CivilTime& day, CopiedKinds kinds = {}) const;
  TemplateResult<std::string> example() const;

 private:
  TemplateResult<std::string> file_name_for(const NameFacts& facts) const;

  std::vector<Parts> folders_;
  Parts file_name_;
  bool split_raw_jpg_ = false;
};

}  // namespace vorlen::import
