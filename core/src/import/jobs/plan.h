#pragma once

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/json/union.h"
#include "import/copy/layout.h"

// The stored plan of a job: all that a resume needs to run it the same way again.
namespace vorlen::import {

// A rescan runs as an import, but is upkeep of the library and not the photographer's own import.
NAMED_ENUM(ImportJobKind, import, rescan, identity_check);

// The uid of a shoot by its key.
using ShootsByKey = std::map<std::string, std::string>;

namespace record {

struct SingleShoot {};
struct PerSubfolder {};
struct PerDay {
  std::uint8_t boundary_hour = 0;
};
JSON_RECORD(PerDay, boundary_hour);
using PlanGrouping = std::variant<SingleShoot, PerSubfolder, PerDay>;
JSON_UNION(PlanGrouping, tagged("kind"), single, per_subfolder, per_day);

}  // namespace record

struct NoShoot {};
struct ExistingShoot {
  std::string shoot_uid;
};
JSON_RECORD(ExistingShoot, shoot_uid);
struct NewShoot {
  std::string name;
  std::optional<std::string> description = {};
  std::optional<std::string> color = {};  // A word that is no colour gives the shoot none.
  std::optional<std::string> genre = {};
};
JSON_RECORD(NewShoot, name, description, color, genre);
// What becomes of the photos under one key.
using ShootChoice = std::variant<NoShoot, ExistingShoot, NewShoot>;
JSON_UNION(ShootChoice, tagged("kind"), none, existing, new_);

struct PlanChoice {
  std::string key;
  ShootChoice shoot;
};
JSON_RECORD(PlanChoice, key, shoot);

namespace record {

struct StoredProblem {
  std::string rel;  // The file's name, never a path.
  std::string kind;
};
JSON_RECORD(StoredProblem, rel, kind);

struct StoredReport {
  std::vector<StoredProblem> problems;
  std::uint64_t omitted = 0;
  std::uint64_t attention = 0;
  // Of those omitted, the ones whose kind is known, by kind; absent from reports of earlier
  // versions.
  std::map<std::string, std::uint64_t> omitted_by_kind;
};
JSON_RECORD(StoredReport, problems, omitted, attention, (omitted_by_kind, defaulted));

struct CopyPlanRecord {
  LayoutSettings layout;
  std::uint8_t boundary_hour = 0;
  bool card = false;
  bool copy_other = true;
  // From a folder within a card, which is copied as a folder is: the card may still be ejected.
  bool on_card = false;
};
JSON_RECORD(CopyPlanRecord, layout, boundary_hour, (card, defaulted), (copy_other, defaulted),
            (on_card, defaulted));

struct JobPlan {
  std::uint32_t v = 1;
  ImportJobKind kind = ImportJobKind::import;
  PlanGrouping grouping;
  std::vector<PlanChoice> choices;
  ShootsByKey shoots;  // Those that the job has created so far.
  std::optional<StoredReport> report;
  std::optional<CopyPlanRecord> copy;
};
JSON_RECORD(JobPlan, v, (kind, defaulted), grouping, choices, (shoots, defaulted),
            (report, omit_none), (copy, omit_none));

}  // namespace record
}  // namespace vorlen::import
