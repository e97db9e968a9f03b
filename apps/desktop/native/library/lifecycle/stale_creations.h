#pragma once

#include "catalog/store/lease.h"

namespace vorlen::library {

// Clears away the marked folders in which a process that has ended was making a library. Only the
// files of a catalog are removed, so a folder that holds anything else stays.
void remove_stale_creating(const files::Dir& library, const catalog::AppIdentity& identity);

}  // namespace vorlen::library
