#pragma once

#include "import/jobs/prepare.h"
#include "native/import/sources/date_scans.h"

// How the interface asks for a source's photos to be grouped into shoots.
namespace vorlen::import_ipc {

// A name that is checked as it is read: trimmed, 1 to 200 characters, none of them a control.
struct ShootName {
  std::string text;
};

struct NewSourceShoot {
  ShootName name;
};
JSON_RECORD(NewSourceShoot, name);
using SourceShootDto = std::variant<import::NoShoot, import::ExistingShoot, NewSourceShoot>;
JSON_UNION(SourceShootDto, tagged("kind"), none, existing, new_);

struct Single {
  SourceShootDto shoot;
};
JSON_RECORD(Single, shoot);
struct ByFolder {
  ShootName name;  // Of the shoot for the photos that lie in no subfolder.
};
JSON_RECORD(ByFolder, name);
struct ByDay {
  std::optional<ShootName> name;  // Stands before each day's label.
  std::uint8_t boundary_hour = 0;
};
JSON_RECORD(ByDay, name, boundary_hour);
using SourceGroupingDto = std::variant<Single, ByFolder, ByDay>;
JSON_UNION(SourceGroupingDto, tagged("kind"), single, by_folder, by_day);

// The name that the user gave, by which the job is known.
std::optional<std::string> given_name(const SourceGroupingDto& grouping);

// Names every shoot that the source's `folder` will make.
BoundaryResult<import::ShootGrouping> core_grouping(const SourceGroupingDto& grouping,
                                                    const files::Dir& folder,
                                                    const DateScans& scans,
                                                    const std::string& token);

}  // namespace vorlen::import_ipc

template <>
struct vorlen::json::Codec<vorlen::import_ipc::ShootName> {
  static Status read(const Value& value, import_ipc::ShootName& out);
  static Value write(const import_ipc::ShootName& name) { return name.text; }
  static std::string typescript(TypeScript&) { return "string"; }
};
