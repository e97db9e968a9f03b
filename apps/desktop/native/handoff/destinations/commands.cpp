#include "native/handoff/commands.h"

#include <map>
#include <set>

#include "handoff/plan/snapshot.h"
#include "native/handoff/destinations/error.h"
#include "native/handoff/destinations/registry.h"
#include "native/handoff/diagnostic.h"
#include "native/handoff/scope.h"
#include "native/platform/dialogs.h"

namespace vorlen::handoff {
namespace {

using library::CatalogState;
using library::Writer;
using enum HandoffDestinationError;
using FolderError = WireError<HandoffDestinationError>;

struct PickPackageRequest {
  // Legacy selection hint. Overlap checks use every root in the host catalog.
  std::vector<std::string> source_root_ids;
};
JSON_RECORD(PickPackageRequest, source_root_ids);

struct DestinationTokenRequest {
  Token token;
};
JSON_RECORD(DestinationTokenRequest, token);

struct ConfirmDestinationsRequest {
  Tokens tokens;
  Tokens consented_tokens;  // Only folders explicitly approved on the current screen.
};
JSON_RECORD(ConfirmDestinationsRequest, tokens, consented_tokens);

NAMED_ENUM(SelectsDefaultReason, first_use, remembered, remembered_in_shoot, different_shoot,
           unavailable);

struct SelectsDefaultDto {
  std::optional<HandoffDestinationDto> destination = {};  // Only when it is `remembered`.
  SelectsDefaultReason reason = SelectsDefaultReason::first_use;
};
JSON_RECORD(SelectsDefaultDto, destination, reason);

FolderResult<std::vector<Path>> source_roots(CatalogState& catalog) {
  const auto writer = TRY(Writer::lock(catalog));
  const auto paths = writer->all<std::string>("SELECT path FROM roots");
  if (paths) return std::vector<Path>(paths->begin(), paths->end());
  diagnose("Error");
  return fail(source_not_found);
}

FolderResult<std::optional<Path>> ask_for_folder(const App& app) {
  const platform::Picked picked = app.platform().dialogs->pick_folder(std::nullopt);
  if (picked) return *picked;
  diagnose("DialogError");
  if (picked.error() == platform::PickError::not_local) return fail(destination_refused);
  return fail(WireError(host_action_failed, classify(picked.error())));
}

FolderResult<std::optional<HandoffDestinationDto>> handoff_pick_package(
    App& app, CatalogState& catalog, HandoffDestinations& registry, const PickPackageRequest&) {
  const std::vector<Path> roots = TRY(source_roots(catalog));
  const std::optional<Path> folder = TRY(ask_for_folder(app));
  if (!folder) return std::nullopt;
  // Pinned beside the registry, which it joins once its folder has been probed, through the
  // folder's drive with a limit.
  auto pinned = files::drives().of(*folder)->call(folder_look_limit, [folder = *folder, roots] {
    Destinations picked;
    DestinationResult<DestinationLabel> label = picked.pick_package(folder, roots);
    return std::pair(std::move(picked), std::move(label));
  });
  if (!pinned) {
    diagnose("not_answering");
    return fail(destination_not_answering);
  }
  HandoffDestinationDto label = TRY(std::move(pinned->second).map_error(wire_code));
  TRY(registry.lock()->merge_back({}, std::move(pinned->first)).map_error(wire_code));
  return label;
}

void handoff_discard_destination(HandoffDestinations& registry,
                                 const DestinationTokenRequest& request) {
  registry.lock()->discard(request.token);
}

// The user's yes to each folder as it is now, which looking at the folders tells.
using Consents = std::map<Token, DestinationResult<std::optional<FolderConsent>>>;

Consents consents_of(const Destinations& destinations, const Tokens& tokens) {
  Consents consents;
  for (const Token& token : tokens) consents.emplace(token, destinations.consent_record(token));
  return consents;
}

bool is_remembered(const Preferences& preferences, const Consents& consents, const Token& token) {
  const auto found = consents.find(token);
  if (found == consents.end() || !found->second || !*found->second) return false;
  return preferences.remembers(**found->second);
}

// Every folder must be approved now or remembered, and no other folder approved with them.
bool has_consent(const Preferences& preferences, const Consents& consents,
                 const ConfirmDestinationsRequest& request) {
  const std::set<Token> asked(request.tokens.begin(), request.tokens.end());
  const std::set<Token> approved(request.consented_tokens.begin(), request.consented_tokens.end());
  return std::ranges::includes(asked, approved) &&
         std::ranges::all_of(asked, [&](const Token& token) {
           return approved.contains(token) || is_remembered(preferences, consents, token);
         });
}

FolderResult<std::vector<FolderConsent>> approved_consents(
    const Consents& consents, const ConfirmDestinationsRequest& request) {
  std::vector<FolderConsent> given;
  for (const Token& token : request.consented_tokens) {
    const auto found = consents.find(token);
    if (found == consents.end()) return fail(consent_required);
    if (!found->second) return fail(wire_code(found->second.error()));
    if (*found->second) given.push_back(**found->second);
  }
  return given;
}

// Runs `look(part, tokens)` for the tokens of each drive, on that drive with a limit, and answers
// what each found in one map; `part` is a copy of `destinations`, owned by the look. Past the
// limit, that the drive does not answer.
template <class Look>
auto on_their_drives(const Destinations& destinations, const Tokens& tokens, Look look)
    -> FolderResult<decltype(look(destinations, tokens))> {
  decltype(look(destinations, tokens)) found;
  for (const auto& [drive, here] : TRY(destinations.by_drive(tokens).map_error(wire_code))) {
    auto answer = drive->call(folder_look_limit,
                              [part = destinations, here, look] { return look(part, here); });
    if (!answer) {
      diagnose("not_answering");
      return fail(destination_not_answering);
    }
    found.merge(*answer);
  }
  return found;
}

// Probes the folders in a part of the registry, without the writer or the registry's lock, and
// takes them only to remember the consent and to put the part back. The catalog's lock is never
// taken while the registry's is held, since others take them in that order. Each folder is looked
// at through its own drive with a limit, and probed only once its consent is known. Answers the
// folders.
FolderResult<std::vector<HandoffDestinationDto>> confirm_for_library(
    CatalogState& catalog, HandoffDestinations& registry,
    const ConfirmDestinationsRequest& request) {
  if (request.consented_tokens.size() > max_destinations) return fail(invalid_request);
  Preferences before;
  {
    library::Reading reading = TRY(library::Reading::open<FolderError>(catalog));
    before = TRY(Preferences::read(*reading).or_error(host_action_failed));
  }
  const Destinations taken = registry.lock()->part(request.tokens);
  Destinations worked = taken;
  const Consents consents = TRY(on_their_drives(worked, request.tokens, consents_of));
  if (!has_consent(before, consents, request)) return fail(consent_required);
  TRY(worked.require_whole_groups(request.tokens).map_error(wire_code));
  using Probed = std::map<Token, DestinationResult<HandoffDestinationDto>>;
  Probed probed =
      TRY(on_their_drives(worked, request.tokens, [](const Destinations& part, const Tokens& here) {
        Probed found;
        for (const Token& token : here) {
          found.emplace(token, [&]() -> DestinationResult<HandoffDestinationDto> {
            TRY(part.probe_again(token));
            return part.label(token);
          }());
        }
        return found;
      }));
  std::vector<HandoffDestinationDto> folders;
  for (const Token& token : request.tokens) {
    folders.push_back(TRY(std::move(probed.at(token)).map_error(wire_code)));
  }
  TRY(worked.confirm_probed(request.tokens).map_error(wire_code));
  const auto remembered = [&]() -> FolderResult<void> {
    const auto writer = TRY(Writer::lock(catalog));
    Preferences preferences = TRY(Preferences::read(*writer).or_error(host_action_failed));
    if (!has_consent(preferences, consents, request)) return fail(consent_required);
    preferences.remember(TRY(approved_consents(consents, request)));
    TRY(registry.lock()->merge_back(taken, std::move(worked)).map_error(wire_code));
    return preferences.save(*writer).or_error(host_action_failed);
  }();
  if (!remembered) {
    registry.lock()->revoke_unstarted();
    return fail(remembered.error());
  }
  return folders;
}

FolderResult<std::vector<HandoffDestinationDto>> handoff_confirm_destinations(
    CatalogState& catalog, HandoffDestinations& registry,
    const ConfirmDestinationsRequest& request) {
  if (request.tokens.empty() || request.tokens.size() > max_destinations) {
    return fail(invalid_request);
  }
  return confirm_for_library(catalog, registry, request);
}

// What the catalog tells of the last folder's surroundings: the library's folders, and the folder
// of the shoot in scope, read before any of them is looked at.
struct Surroundings {
  std::optional<std::vector<std::string>> roots;  // Nothing where they could not be read.
  std::optional<Path> shoot_folder;
};

Surroundings surroundings_of(sqlite::Connection& db, const HandoffScope& scope) {
  Surroundings around;
  around.roots = db.all<std::string>("SELECT path FROM roots").ok();
  if (const auto* shoot = std::get_if<ShootScope>(&scope)) {
    if (const auto id = shoot_id_for_uid(db, shoot->shoot_uid)) {
      if (const auto root = shoot_root(db, *id)) around.shoot_folder = root->folder;
    }
  }
  return around;
}

SelectsDefaultReason judge_last_folder(const Surroundings& around, const Destinations& destinations,
                                       const Token& token) {
  using enum SelectsDefaultReason;
  if (destinations.kind(token).ok() == DestinationKind::shoot_selects) {
    const bool of_shoot =
        around.shoot_folder &&
        destinations.shoot_selects_matches(token, *around.shoot_folder).value_or(false);
    return of_shoot ? remembered_in_shoot : different_shoot;
  }
  return around.roots && destinations.check_clear_of_roots(token, *around.roots) ? remembered
                                                                                 : unavailable;
}

// Resolves only saved state; a missing drive falls back without creating folders. The folder is
// looked at beside the registry, which it joins only when it is the default, and with no
// connection of the library held, so that a drive that is slow to answer keeps the library from
// being left and opened again no longer than the look.
FolderResult<SelectsDefaultDto> handoff_selects_default(CatalogState& catalog,
                                                        HandoffDestinations& registry,
                                                        const HandoffScope& scope) {
  std::optional<std::string> last;
  Surroundings around;
  {
    library::Reading reading = TRY(library::Reading::open<FolderError>(catalog));
    last = TRY(Preferences::last_selects(*reading).or_error(host_action_failed));
    if (!last) return SelectsDefaultDto{.reason = SelectsDefaultReason::first_use};
    around = surroundings_of(*reading, scope);
  }
  Destinations restored;
  const auto folder = restored.restore_preference(*last);
  if (!folder) return SelectsDefaultDto{.reason = SelectsDefaultReason::unavailable};

  const auto reason = judge_last_folder(around, restored, folder->token);
  if (reason != SelectsDefaultReason::remembered) return SelectsDefaultDto{.reason = reason};
  TRY(registry.lock()->merge_back({}, std::move(restored)).map_error(wire_code));
  return SelectsDefaultDto{*folder, reason};
}

// Resets only this library's grants; the last Selects location is a separate preference.
FolderResult<void> handoff_reset_consent(CatalogState& catalog, HandoffDestinations& registry) {
  const auto writer = TRY(Writer::lock(catalog));
  Preferences preferences = TRY(Preferences::read(*writer).or_error(host_action_failed));
  preferences.consents.clear();
  TRY(preferences.save(*writer).or_error(host_action_failed));
  registry.lock()->revoke_unstarted();
  return {};
}

}  // namespace

void add_destination_commands(bridge::CommandTable& table) {
  COMMAND(table, async, handoff_pick_package, "request");
  table.document("handoff_pick_package",
                 "Asks for the folder of a package, which is checked against every source root of "
                 "the catalog; null when the user cancels.");
  COMMAND(table, async, handoff_selects_default, "scope");
  table.document("handoff_selects_default",
                 "Where Selects go by default, from saved state only; a drive that is missing "
                 "gives a fallback, and no folder is made.");
  COMMAND(table, async, handoff_reset_consent);
  table.document("handoff_reset_consent",
                 "Forgets the folders that this library was allowed to write to; the last Selects "
                 "location is a preference of its own and stays.");
  COMMAND(table, async, handoff_confirm_destinations, "request");
  table.document("handoff_confirm_destinations",
                 "Confirms exactly the set of destinations that the check before the hand-off "
                 "showed; each must be approved now or already be allowed for this library.");
  COMMAND(table, async, handoff_discard_destination, "request");
}

}  // namespace vorlen::handoff
