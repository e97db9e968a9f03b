/*
 * Turns the interface's grouping request into the shoot choices that the import core works from.
 * Names are checked once, as the JSON is read, so the functions here take them as they are.
 * Grouping by folder lists the source's folder at the time of the call, while grouping by day
 * relies on dates scanned earlier under the same token.
 */
#include "native/import/sources/start_grouping.h"

#include <algorithm>

#include "base/overloaded.h"
#include "base/unicode.h"
#include "import/shoots/naming.h"
#include "import/shoots/proposals.h"
#include "native/import/jobs/core_errors.h"

namespace vorlen::import_ipc {
namespace {

using import::NewShoot;
using import::ShootChoice;
using import::ShootGrouping;

// Counted in code points after trimming, not in bytes: 200 letters é take 400 bytes in UTF-8 and
// still pass.
constexpr std::size_t max_name_length = 200;

ShootGrouping single(const SourceShootDto& shoot) {
  return ShootGrouping::single(std::visit(
      Overloaded{
          [](const NewSourceShoot& named) -> ShootChoice { return NewShoot{named.name.text}; },
          [](const auto& other) -> ShootChoice { return other; }},
      shoot));
}

BoundaryResult<ShootGrouping> by_folder(const ShootName& name, const files::Dir& folder) {
  const import::ProposalListing listing = TRY(at_boundary(import::list_for_proposal(folder, "")));
  ShootGrouping grouping{import::record::PerSubfolder(), {}};
  // Loose photos get a choice of their own, ahead of the subfolders: with them, two subfolders
  // give three choices, without them two.
  if (listing.holds_photos) {
    grouping.choices.push_back({std::string(import::chosen_folder_key), NewShoot{name.text}});
  }
  for (const std::string& subfolder : listing.subfolders) {
    const std::optional<std::string> proposed = import::propose_shoot_name(subfolder);
    // A subfolder for which no name is proposed still gets its entry, with the default choice.
    grouping.choices.push_back({subfolder, proposed ? NewShoot{*proposed} : ShootChoice()});
  }
  return grouping;
}

ShootGrouping by_day(std::string_view name, const import::DayGrouping& days) {
  ShootGrouping grouping{days, {}};
  for (const auto& [day, count] : days.days()) {
    grouping.choices.push_back({import::day_key(day), NewShoot{import::day_shoot_name(name, day)}});
  }
  return grouping;
}

}  // namespace

std::optional<std::string> given_name(const SourceGroupingDto& grouping) {
  if (const auto* folders = std::get_if<ByFolder>(&grouping)) return folders->name.text;
  if (const auto* days = std::get_if<ByDay>(&grouping)) {
    return days->name ? std::optional(days->name->text) : std::nullopt;
  }
  // The other two kinds have returned by now, so `std::get` cannot throw. Of a single shoot's
  // three forms, only a new one carries a name.
  const auto* shoot = std::get_if<NewSourceShoot>(&std::get<Single>(grouping).shoot);
  return shoot != nullptr ? std::optional(shoot->name.text) : std::nullopt;
}

BoundaryResult<ShootGrouping> core_grouping(const SourceGroupingDto& grouping,
                                            const files::Dir& folder, const DateScans& scans,
                                            const std::string& token) {
  if (const auto* folders = std::get_if<ByFolder>(&grouping))
    return by_folder(folders->name, folder);
  if (const auto* days = std::get_if<ByDay>(&grouping)) {
    return by_day(given_name(grouping).value_or(""),
                  TRY(scans.grouping(token, days->boundary_hour)));
  }
  return single(std::get<Single>(grouping).shoot);
}

}  // namespace vorlen::import_ipc

namespace vorlen::json {

Status Codec<import_ipc::ShootName>::read(const Value& value, import_ipc::ShootName& out) {
  // Trimming comes first, so a name of spaces alone is refused as empty, and spaces around 200
  // characters do not count against the limit.
  out.text = unicode::trim(TRY(from_value<std::string>(value)));
  const std::u32string points = unicode::code_points(out.text);
  if (points.empty()) return fail(Error{"empty"});
  if (points.size() > import_ipc::max_name_length) return fail(Error{"too long"});
  if (std::ranges::any_of(points, unicode::is_control)) return fail(Error{"control character"});
  return {};
}

}  // namespace vorlen::json
