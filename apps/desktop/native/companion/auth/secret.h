#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace vorlen::companion_auth {

// Overwrites the characters of `text` with zeros, where no optimiser can skip it.
void wipe(std::string& text);

// Text that is overwritten with zeros before its memory goes back: tokens, verifiers, codes and
// the answers that carry them.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}
  Secret(const Secret& other) : text_(other.text_) {}
  Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  Secret& operator=(Secret other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~Secret() { wipe(text_); }

  std::string_view view() const { return text_; }
  const std::string& text() const { return text_; }
  std::string& mutable_text() { return text_; }
  bool empty() const { return text_.empty(); }

  bool operator==(const Secret& other) const { return text_ == other.text_; }

 private:
  std::string text_;
};

}  // namespace vorlen::companion_auth
