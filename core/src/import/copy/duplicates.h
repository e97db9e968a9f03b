#pragma once

#include <functional>
#include <set>

#include "import/copy/shared.h"
#include "import/shoots/days.h"

// Photos that the library has already. A quick fingerprint only nominates one; what proves it is a
// hash of both whole files, taken now. Stored hashes are never trusted for that.
namespace vorlen::import::copy {

// Answers whether the library has the open `source`, and if so fills in the row's content and
// image. A photo with a sidecar counts only if its twin lies where the sidecar can join it. The
// source is read whole to prove it: `read` is told how many of its bytes have been, and a cancel
// stops the reading.
FileStep<bool> prove_duplicate(Shared& shared, FileRow& row, const files::File& source,
                               const std::function<void(std::uint64_t)>& read);

struct Fingerprint {
  std::uint64_t size = 0;
  std::string quick_fp;
};

// A photo on a card, as far as its beginning tells.
struct CardPhoto {
  std::string rel;
  Fingerprint fingerprint;
  std::optional<std::int64_t> taken;  // The camera's clock, or the file's time where it has none.
};

// Of the photos on a card, reading only the beginning of each.
std::vector<CardPhoto> card_fingerprints(const files::Dir& card, const CancellationToken& cancel);

// What the library has already of a card's photos.
struct CardInLibrary {
  std::uint64_t likely = 0;  // How many are likely to be in it.
  CaptureHours taken_new;    // When the others were taken.
  CaptureHours taken;        // When all were taken.
  std::set<std::string, std::less<>> likely_paths;

  // When the photos that a copy brings were taken: it makes its shoot of the photos that are
  // new; a card that brings nothing new is still known by all of its own.
  const CaptureHours& brought() const { return taken_new.empty() ? taken : taken_new; }
  // The day under which a copy files its shoot, as it does (`Filing`).
  std::optional<std::int64_t> proposed_day(std::uint8_t boundary_hour) const {
    return brought().busiest_day(boundary_hour);
  }
};
SqlResult<CardInLibrary> look_up_in_library(Connection& db, std::span<const CardPhoto> photos);

}  // namespace vorlen::import::copy
