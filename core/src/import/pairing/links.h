#pragma once

#include "base/sqlite/connection.h"
#include "import/pairing/rule.h"

// The links between RAW and JPEG rows. All of this runs inside the caller's transaction.
namespace vorlen::import::pairing {

struct PartnerOutcome {
  enum class Kind {
    no_partner,
    ambiguous,  // The match is not one to one.
    conflict,   // There is one partner, but the two were decided differently.
    link,
  };

  Kind kind = Kind::no_partner;
  std::int64_t partner_id = 0;  // Of a conflict or a link.

  bool operator==(const PartnerOutcome&) const = default;
};

// A native photo that could pair, even if its file is missing.
SqlResult<std::optional<Row>> load_any(sqlite::Connection& db, std::int64_t id);

SqlResult<PartnerOutcome> find_partner(sqlite::Connection& db, std::int64_t id);

// Links two photos and gives both the decision that one of them has.
SqlResult<void> link_in(sqlite::Connection& db, std::int64_t a, std::int64_t b);

// Finds a photo's partner and links the two if the outcome is `link`.
SqlResult<PartnerOutcome> link_with_partner(sqlite::Connection& db, std::int64_t id);

// Breaks a photo's link, and takes back a decision that only the link gave. Answers whether it had
// one.
SqlResult<bool> unpair(sqlite::Connection& db, std::int64_t id);

}  // namespace vorlen::import::pairing
