#pragma once

#include <optional>
#include <vector>

#include "files/mounts.h"
#include "native/bridge/app.h"
#include "native/bridge/commands.h"
#include "native/import/jobs/job_progress.h"

// Ejects only the card that a verified copy read from, only when it is mounted once and alone on
// its disk, and never when the library or a copy location has anything on it.
namespace vorlen::eject_ipc {

// For the event that completes a verified card, ejects it if the user wants that and answers the
// event with the result. Any other event is answered as it is.
import_ipc::JobProgress after_automatic_eject(App& app, const import_ipc::JobProgress& progress);

// Notes "already_removed" for each finished copy whose card has left without being ejected here,
// such as one pulled out, or one that went while another library was open, and takes the note back
// for a card that is in again. Answers the events that say so. Cards are judged by the mounted
// volumes' ids, and none while one has no id: those of `seen`, as a look at the mount table saw
// them, or else as they are now.
std::vector<import_ipc::JobProgress> note_card_presence(
    App& app, const std::optional<std::vector<files::Mount>>& seen = std::nullopt);

// Tells the verified copies of a card that is back how many of the photo files that it holds now
// seem not to be in the library, as a read of the card found them.
void note_card_read(App& app, const std::string& volume_uuid, std::uint64_t unknown);

// Once a copy of a card is discarded, the verified copies of that card whose eject it held up offer
// the eject again, unless another copy still reads from their card.
void note_copy_discarded(App& app);

void add_commands(bridge::CommandTable& table);

}  // namespace vorlen::eject_ipc
