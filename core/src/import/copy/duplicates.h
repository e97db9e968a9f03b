#pragma once

#include "import/copy/shared.h"

// Photos that the library has already. A quick fingerprint only nominates one; what proves it is a
// hash of both whole files, taken now. Stored hashes are never trusted for that.
namespace vorlen::import::copy {

// Answers whether the library has the open `source`, and if so fills in the row's content and
// image. A photo with a sidecar counts only if its twin lies where the sidecar can join it.
FileStep<bool> prove_duplicate(Shared& shared, FileRow& row, const files::File& source);

struct Fingerprint {
  std::uint64_t size = 0;
  std::string quick_fp;
};

// Of the photos on a card, reading only the beginning of each.
std::vector<Fingerprint> card_fingerprints(const files::Dir& card, const CancellationToken& cancel);
// How many of them are likely to be in the library.
SqlResult<std::uint64_t> count_in_library(Connection& db, std::span<const Fingerprint> photos);

}  // namespace vorlen::import::copy
