#pragma once

#include "base/json/value.h"
#include "base/secret.h"

namespace vorlen::account {

// Overwrites every text in a value that held secrets.
inline void wipe_texts(json::Value& value) {
  // The value is ours and not const; its texts are only reached through a const accessor.
  if (const std::string* text = value.as_string()) wipe(const_cast<std::string&>(*text));
  if (json::Array* elements = value.as_array())
    for (json::Value& element : *elements) wipe_texts(element);
  if (json::Object* members = value.as_object())
    for (json::Member& member : *members) wipe_texts(member.value);
}

// A JSON value whose texts are wiped when it is released.
struct WipedValue {
  json::Value value;
  ~WipedValue() { wipe_texts(value); }
};

// The compact text of a value that holds secrets, leaving no other copy of it.
inline Secret secret_text(const json::Value& value) {
  std::string text = json::to_text_at_once(value);
  Secret secret{ByteView(text)};
  wipe(text);
  return secret;
}

}  // namespace vorlen::account
