#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalog/sync/error.h"
#include "catalog/sync/operation.h"

// Which fields a photo, a shoot and a card record have, and which values they take.
namespace vorlen::catalog::sync {

// The field by which a photo is in a shoot, and the shoot that such a field names.
std::string membership_field(std::string_view shoot_uid);
std::optional<std::string_view> shoot_of_membership(std::string_view field);

// "cull" and "rotation", whose values follow the decision order.
bool is_decision_field(std::string_view field);
// A field that is written once and never replaced, in any kind of record or in a card record.
bool is_immutable_field(std::string_view field);
bool is_card_immutable_field(std::string_view field);

// 64 lower-case hex digits.
bool hash64(std::string_view text);
// The content hash that a card record's uid holds; nothing for the uid of a photo or a shoot.
std::optional<std::string_view> card_hash(std::string_view uid);

bool valid_label(std::string_view text);
bool valid_filename(std::string_view text);
bool valid_card_field(std::string_view field, std::string_view kind, const FieldValue& value);
// A fact about a photo, as opposed to a decision or a membership.
bool valid_photo_field(std::string_view field, std::string_view kind, const FieldValue& value);

// Whether an operation from elsewhere is well formed. The catalog is not consulted.
SyncResult<void> validate(const Operation& operation);

}  // namespace vorlen::catalog::sync
