#pragma once

#include <optional>
#include <string>

#include "base/clock.h"
#include "files/descriptor.h"

// The preview store and the tile store together, as the user knows them: what can be made again.
// `data` is the application's data folder. No link is ever followed.
namespace vorlen::preview {

// In bytes. What cannot be looked at counts nothing.
std::uint64_t cache_size(const Path& data);

// The same for the periodic health report, which must stay cheap: nothing when a failure, 250,000
// entries or two seconds end the measure, and no more than a little over ten gigabytes.
std::optional<std::uint64_t> health_cache_size(const Path& data,
                                               const Clock& clock = system_clock());

// Removes it all, but never the upgrade backlog: it is taken out while nothing is published, and
// deleted after. Answers the bytes freed, or a sentence on what was and was not cleared.
Result<std::uint64_t, std::string> clear_stores(const Path& data);

// Deletes what a clear that was cut short, as by a crash, left taken out of the stores.
void sweep_cleared(const Path& data);

}  // namespace vorlen::preview
