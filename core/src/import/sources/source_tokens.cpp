/*
 * Keeps sources in a locked map from token to source and registration time. Adding, looking up,
 * reserving and putting back first drop what has expired; the two discards skip that. Reserving
 * takes the entry out of the map, so a second reservation of the same token fails until the first
 * is given up.
 */
#include "import/sources/source_tokens.h"

#include "base/uuid.h"
#include "files/paths.h"

namespace vorlen::import {
namespace {

constexpr auto max_age = std::chrono::seconds(600);
constexpr std::size_t max_entries = 16;

}  // namespace

// The moved-from object loses its registry, so only one destructor puts the entry back.
SourceTokens::Reserved::Reserved(Reserved&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)),
      token_(std::move(other.token_)),
      held_(std::move(other.held_)) {}

SourceTokens::Reserved::~Reserved() {
  if (registry_ != nullptr) registry_->put_back(std::move(token_), std::move(held_));
}

// The lock is still held on return, so a caller acts on the entries just checked. At exactly 600
// seconds an entry is already dropped.
Locked<SourceTokens::Entries> SourceTokens::unexpired() {
  Locked<Entries> entries = entries_.lock();
  std::erase_if(*entries, [now = clock_.now()](const auto& entry) {
    const bool expired = now - entry.second.registered >= max_age;
    if (expired) entry.second.source->cancellation.cancel();
    return expired;
  });
  return entries;
}

std::string SourceTokens::add(SharedSource source) {
  const auto entries = unexpired();
  while (entries->size() >= max_entries) {
    entries->extract(entries->begin()).mapped().source->cancellation.cancel();
  }
  return entries->emplace(Uuid::v7().simple(), Held{std::move(source), clock_.now()}).first->first;
}

SourceResult<SharedSource> SourceTokens::get(const std::string& token) {
  const auto entries = unexpired();
  const auto entry = entries->find(token);
  if (entry == entries->end()) return fail(SourceError::source_token_invalid);
  return entry->second.source;
}

SourceResult<SourceTokens::Reserved> SourceTokens::reserve(const std::string& token) {
  const auto entry = unexpired()->extract(token);
  if (!entry) return fail(SourceError::source_token_invalid);
  return Reserved(*this, token, std::move(entry.mapped()));
}

// The first registration time is kept, so reserving does not lengthen a token's life: taken at 590
// seconds and put back at 605, it falls to the next sweep.
void SourceTokens::put_back(std::string token, Held held) {
  const auto entries = unexpired();
  if (entries->size() < max_entries) entries->emplace(std::move(token), std::move(held));
}

void SourceTokens::discard(const std::string& token) {
  if (const auto entry = entries_.lock()->extract(token))
    entry.mapped().source->cancellation.cancel();
}

void SourceTokens::discard_within(const Path& folder) {
  std::erase_if(*entries_.lock(), [&](const auto& entry) {
    const bool within = files::is_within(entry.second.source->path, folder);
    if (within) entry.second.source->cancellation.cancel();
    return within;
  });
}

}  // namespace vorlen::import
