/*
 * Makes the tokens and labels of destinations and runs the two probes, of which the second is
 * skipped if the first fails.
 */
#include "handoff/destinations/folders.h"

#include "base/uuid.h"
#include "handoff/destinations/probes.h"

namespace vorlen::handoff::folders {

std::string new_name() {
  return Uuid::v7().simple();
}

DestinationLabel label_of(const Token& token, const Path& folder, DestinationKind kind,
                          bool network) {
  const Path shown =
      kind == DestinationKind::shoot_selects_pending ? folder / selects_name : folder;
  // `shown` may not exist yet, so the synced state is judged by `folder`.
  return {token, files::label_parts(shown), shown, network, is_synced_folder(folder)};
}

DestinationResult<NameRules> probe(const files::Dir& dir) {
  TRY(strict_probe(dir));
  return probe_name_rules(dir);
}

}  // namespace vorlen::handoff::folders
