/*
 * Keeps the user's folder consents as one JSON text in a single `settings` row, and answers
 * whether a folder has been agreed to before. Tokens turn into consent records through
 * `Destinations`; `remember` then merges those into the list in memory, which reaches the database
 * only when `save` is called. Reading is lenient and saving is strict: the same two limits make
 * `read` start afresh but make `save` fail.
 */
#include "handoff/destinations/preferences.h"

#include <algorithm>

namespace vorlen::handoff {
namespace {

constexpr std::string_view settings_key = "handoff.preferences.v1";
constexpr std::size_t max_consents = 4096;
constexpr std::size_t max_length = 4 << 20;

}  // namespace

SqlResult<Preferences> Preferences::read(sqlite::Connection& db) {
  // A value over the limit is filtered out by the query, so it looks like a missing row and its
  // text is not loaded. SQLite counts characters here while `save` counts bytes, which are never
  // fewer, so this length test passes whatever `save` let through.
  const auto stored = TRY(
      db.optional<std::string>("SELECT value FROM settings WHERE key = ?1 AND length(value) <= ?2",
                               settings_key, max_length));
  Preferences preferences = json::read<Preferences>(stored.value_or("")).value_or(Preferences());
  if (preferences.consents.size() > max_consents) preferences = {};
  return preferences;
}

SqlResult<void> Preferences::save(sqlite::Connection& db) const {
  const std::string text = json::write(*this);
  if (text.size() > max_length || consents.size() > max_consents) {
    return fail(sqlite::Error{0, "the hand-off preferences are too large"});
  }
  // When the text is unchanged the update is skipped, so `updated_at` tells when the consents last
  // changed, not when they were last saved.
  TRY(db.execute(R"(
      INSERT INTO settings (key, value, updated_at)
      VALUES (?1, ?2, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))
      ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at
      WHERE settings.value <> excluded.value)",
                 settings_key, text));
  return {};
}

DestinationResult<void> Preferences::remember(const Destinations& destinations,
                                              const Tokens& tokens) {
  std::vector<FolderConsent> given;
  // All records are fetched before the first is remembered, so one failing token leaves the list
  // as it was.
  for (const std::optional<FolderConsent>& consent : TRY(consents_of(destinations, tokens))) {
    if (consent) given.push_back(*consent);
  }
  remember(given);
  return {};
}

void Preferences::remember(const std::vector<FolderConsent>& given) {
  for (const FolderConsent& consent : given) {
    // Either match replaces the old consent: the path alone catches another folder put in the same
    // place, the identity alone a folder that has moved. The new one goes to the end, which keeps
    // the list oldest first.
    std::erase_if(consents, [&](const FolderConsent& kept) {
      return kept.same_path(consent) || kept.pin.identity.same_as(consent.pin.identity);
    });
    // At 4096 entries the oldest gives way, so that `save` does not refuse the list for its count.
    if (consents.size() >= max_consents) consents.erase(consents.begin());
    consents.push_back(consent);
  }
}

bool Preferences::remembers(const Destinations& destinations, const Token& token) const {
  // A failed lookup counts as not remembered, so the user is asked again.
  const std::optional<FolderConsent> asked =
      destinations.consent_record(token).value_or(std::nullopt);
  return asked && remembers(*asked);
}

bool Preferences::remembers(const FolderConsent& asked) const {
  return std::ranges::any_of(consents, [&](const FolderConsent& kept) {
    // Stricter than the match in `remember`: path, identity and sync state must all agree, so a
    // folder that has become synced since needs a new yes.
    return kept.same_path(asked) && kept.synced == asked.synced &&
           kept.pin.identity.same_as(asked.pin.identity);
  });
}

DestinationResult<std::vector<std::optional<FolderConsent>>> Preferences::consents_of(
    const Destinations& destinations, const Tokens& tokens) {
  std::vector<std::optional<FolderConsent>> consents;
  for (const Token& token : tokens) consents.push_back(TRY(destinations.consent_record(token)));
  return consents;
}

// By the instant: a start time's text is as short as its fraction allows.
SqlResult<std::optional<std::string>> Preferences::last_selects(sqlite::Connection& db) {
  return db.optional<std::string>(R"(
      SELECT destination_identity FROM handoff_jobs WHERE target = 'selects'
      ORDER BY julianday(started_at) DESC, uid DESC LIMIT 1)");
}

}  // namespace vorlen::handoff
