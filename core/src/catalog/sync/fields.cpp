/*
 * Decides whether an operation's field, kind and value fit together, and holds the naming scheme
 * of membership fields and card uids. `validate` checks identity, clock and sizes first, then uses
 * the record's uid to choose between the card rules and those for photos and shoots. The rules
 * work on the text alone and answer yes or no; `require` turns a no into an `invalid` error with
 * its reason.
 */
#include "catalog/sync/fields.h"

#include <algorithm>
#include <initializer_list>

#include "base/text.h"
#include "catalog/store/cull_state.h"

namespace vorlen::catalog::sync {
namespace {

constexpr std::string_view membership_prefix = "shoot:";
constexpr std::string_view card_prefix = "card:";
constexpr std::size_t max_name_bytes = 512;
constexpr std::size_t max_filename_bytes = 255;
constexpr std::size_t max_identifier_bytes = 100;
constexpr std::size_t max_value_bytes = 4096;

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> choices) {
  return std::ranges::find(choices, text) != choices.end();
}

bool is_photo_immutable_field(std::string_view field) {
  return is_one_of(field, {"filename", "captured_at", "camera", "lens", "width", "height",
                           "quick_fp", "content_hash"});
}

bool is_rotation(const FieldValue& value) {
  return value && is_one_of(*value, {"0", "90", "180", "270"});
}

bool is_name(const FieldValue& value) {
  return value && !value->empty() && value->size() <= max_name_bytes;
}

// Takes an unsigned integer, a colon and 64 hex digits, such as "1024:" followed by a hash.
// Splitting at the first colon is enough, since `hash64` refuses a second one.
bool is_quick_fingerprint(std::string_view value) {
  const std::size_t colon = value.find(':');
  return colon != std::string_view::npos &&
         text::parse_integer<std::uint64_t>(value.substr(0, colon)) &&
         hash64(value.substr(colon + 1));
}

// An add must carry a non-empty value and a remove must carry none. Other kinds are refused.
bool is_membership_change(const Operation& op) {
  if (op.kind == kinds::remove) return !op.value;
  return op.kind == kinds::add && op.value && !op.value->empty();
}

bool valid_shoot_fact(const Operation& op) {
  if (op.kind != kinds::set || !op.value) return false;
  if (op.field == "title") return is_name(op.value);
  if (op.field == "origin") return op.value == "phone";
  // Text that is no integer becomes -1 and fails the same test as a negative number, while "0"
  // passes.
  return op.field == "capture" && text::parse_integer<std::int64_t>(*op.value).value_or(-1) >= 0;
}

SyncResult<void> require(bool holds, std::string_view reason) {
  if (!holds) return fail(SyncError::invalid(reason));
  return {};
}

SyncResult<void> validate_card(const Operation& op, std::string_view hash) {
  // Cards can only be added here: a remove falls through to `valid_card_field`, which refuses its
  // kind.
  if (op.field == "shoot:cards" && op.kind == kinds::add && is_membership_change(op)) return {};
  // The uid of a card already contains its content hash, so the field has to agree with it.
  if (op.field == "content_hash") TRY(require(op.value == hash, "card content hash"));
  return require(valid_card_field(op.field, op.kind, op.value), "card field");
}

SyncResult<void> validate_photo_or_shoot(const Operation& op) {
  // Only cull, name and rotation can be undone; an undo of another field falls through to checks
  // that refuse that kind. A null cull is valid, a null name or rotation is not.
  if (op.kind == kinds::set || op.kind == kinds::undo) {
    if (op.field == "cull") return require(!op.value || from_name<CullState>(*op.value), "cull");
    if (op.field == "name") return require(is_name(op.value), "name");
    if (op.field == "rotation") return require(is_rotation(op.value), "rotation");
  }
  if (const auto shoot = shoot_of_membership(op.field)) {
    TRY(check_uid(*shoot));
    return require(is_membership_change(op), "membership");
  }
  return require(valid_shoot_fact(op) || valid_photo_field(op.field, op.kind, op.value),
                 "unsupported field");
}

}  // namespace

std::string membership_field(std::string_view shoot_uid) {
  return std::string(membership_prefix).append(shoot_uid);
}

// The view points into `field` and lives no longer than it does. "shoot:" alone gives an empty
// uid, not nothing.
std::optional<std::string_view> shoot_of_membership(std::string_view field) {
  if (!field.starts_with(membership_prefix)) return std::nullopt;
  return field.substr(membership_prefix.size());
}

bool is_decision_field(std::string_view field) {
  return field == "cull" || field == "rotation";
}

bool is_immutable_field(std::string_view field) {
  return is_one_of(field, {"origin", "capture"}) || is_photo_immutable_field(field) ||
         is_card_immutable_field(field);
}

bool is_card_immutable_field(std::string_view field) {
  return is_one_of(field, {"content_hash", "raw_content_hash", "quick_fp", "captured_at",
                           "filename", "card_label"});
}

bool hash64(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, text::is_lower_hex);
}

// The prefix alone does not make a card: "card:abc" gives nothing, because 64 hex digits must
// follow. The view points into the caller's text.
std::optional<std::string_view> card_hash(std::string_view uid) {
  if (!uid.starts_with(card_prefix)) return std::nullopt;
  uid.remove_prefix(card_prefix.size());
  return hash64(uid) ? std::optional(uid) : std::nullopt;
}

// Separators and the two dot names are refused, so a label stays a single path component.
bool valid_label(std::string_view text) {
  return is_printable(text, max_name_bytes) && text.find_first_of("/\\") == text.npos &&
         text != "." && text != "..";
}

bool valid_filename(std::string_view text) {
  return text.size() <= max_filename_bytes && valid_label(text);
}

bool valid_card_field(std::string_view field, std::string_view kind, const FieldValue& value) {
  // Cull comes before the null check because it alone may be null on a card, and may be undone.
  if (field == "cull") {
    return is_one_of(kind, {kinds::set, kinds::undo}) &&
           (!value || is_one_of(*value, {"pick", "maybe", "reject"}));
  }
  if (kind != kinds::set || !value) return false;
  if (field == "cleared") return value == "1";
  if (field == "rotation") return is_rotation(value);
  if (field == "filename") return valid_filename(*value);
  if (field == "card_label") return valid_label(*value);
  if (field == "raw_content_hash") return hash64(*value);
  // The first test keeps out photo facts that cards lack, such as "width", which
  // `valid_photo_field` would accept.
  return is_card_immutable_field(field) && valid_photo_field(field, kind, value);
}

// Only a rendition may be null. `captured_at` may be negative, while a width or height of "0"
// fails just as unreadable text does, both ending as 0.
bool valid_photo_field(std::string_view field, std::string_view kind, const FieldValue& value) {
  if (kind != kinds::set) return false;
  if (is_one_of(field, {"rendition:thumb", "rendition:preview", "rendition:full"})) {
    return !value || hash64(*value);
  }
  if (!value) return false;
  if (field == "width" || field == "height") {
    return text::parse_integer<std::uint32_t>(*value).value_or(0) > 0;
  }
  if (field == "quick_fp") return is_quick_fingerprint(*value);
  if (field == "captured_at") return text::parse_integer<std::int64_t>(*value).has_value();
  if (field == "content_hash") return hash64(*value);
  return is_photo_immutable_field(field) && !value->empty();
}

SyncResult<void> validate(const Operation& op) {
  TRY(require(
      op.id == operation_id(op.device, op.ord) && op.ord > 0 && op.wall >= 0 && op.count >= 0,
      "operation identity or clock"));
  // The larger of the two sizes is compared, which holds both the id and the field name to 100
  // bytes.
  TRY(require(std::max(op.id.size(), op.field.size()) <= max_identifier_bytes &&
                  (!op.value || op.value->size() <= max_value_bytes),
              "operation size"));
  if (op.field.starts_with("crop:") || op.field == "retired_crop") return {};
  TRY(check_uid(op.record));
  const auto hash = card_hash(op.record);
  return hash ? validate_card(op, *hash) : validate_photo_or_shoot(op);
}

}  // namespace vorlen::catalog::sync
