/*
 * Gives the sequence number at which a delivery ends, whichever kind it holds: a gap covers a
 * range and answers its `to`, the others their single `seq`.
 */
#include "catalog/companion/cloud_port.h"

#include "base/overloaded.h"

namespace vorlen::catalog::companion_job {

std::int64_t delivery_end(const Delivery& delivery) {
  return std::visit(Overloaded{[](const delivery::Gap& gap) { return gap.to; },
                               [](const delivery::Join& join) { return join.seq; },
                               [](const delivery::Drop& drop) { return drop.seq; },
                               [](const sync::LoggedOperation& logged) { return logged.seq; }},
                    delivery);
}

}  // namespace vorlen::catalog::companion_job
