/*
 * Carries one file from its source to a name in a destination. `pour` reads and hashes the source
 * while a sink takes the chunks, `seal` makes the temporary file durable, and `judge_readback`
 * compares what the disk gives back with the row. `place` comes last, since a published name must
 * stand for complete content.
 */
#include "import/copy/transfer.h"

#include <limits>

#include "files/names.h"

namespace vorlen::import::copy {
namespace {

constexpr std::uint32_t max_names_tried = 10'000;

std::string numbered(std::string_view rel, std::uint32_t number) {
  return files::join(files::dir_of(rel), files::with_suffix(files::name_of(rel), number));
}

// Whether each of `rels` is free under the suffix `number`, as the name `own` is to take it.
FileStep<bool> are_free(Target& target, const std::vector<std::string>& rels, std::uint32_t number,
                        std::string_view own) {
  // Number 1 means the plain name without a suffix. `own` is passed over because `place` looks up
  // that name itself.
  for (const std::string& rel : rels) {
    if (rel == own) continue;
    if (!TRY(target.colliding_with(number == 1 ? rel : numbered(rel, number))).empty())
      return false;
  }
  return true;
}

}  // namespace

FileStep<files::Digest> pour(Shared& shared, const files::File& source, std::uint64_t size,
                             const ChunkSink& sink) {
  files::Digester digester;
  while (true) {
    TRY(shared.check_cancel());
    // The count of bytes hashed is also the read position, so a short read simply leads to another
    // one from where it ended.
    const std::size_t count =
        TRY(shared.from_source(source.read_at(digester.size(), shared.buffer)));
    if (count == 0) break;
    const ByteView chunk = ByteView(shared.buffer).first(count);
    TRY(sink(chunk));
    digester.update(chunk);
  }
  // A source that shrank or grew is noticed only here, after the sink has had all its chunks.
  if (digester.size() != size) return fail(FileError::source_changed);
  return digester.finish();
}

IoResult<void> write_chunk(const files::File& temp, ByteView chunk) {
  IoResult<void> written = temp.write_all(chunk);
  if (written) {
    // On failure the result of `clear` is dropped, so that the caller gets the error of the write
    // itself.
    temp.start_writeback();
  } else {
    (void)temp.clear();
  }
  return written;
}

FileStep<> seal(const Target& target, const files::File& temp, const FileRow& row) {
  // The time is set before the sync so that the sync covers it too. Negative times are not passed
  // on.
  if (row.src.modified.seconds >= 0) TRY(target.judge(temp.set_modified(row.src.modified)));
  return target.judge(temp.sync());
}

FileStep<bool> prove_content(Shared& shared, const Target& target, std::string_view temp_rel,
                             const FileRow& row) {
  return judge_readback(shared, target, shared.read_back(target.root(), temp_rel), row);
}

FileStep<bool> judge_readback(Shared& shared, const Target& target, IoResult<files::Readback> read,
                              const FileRow& row) {
  // A cancelled job is reported as such before a failed read can be blamed on the destination.
  if (!read) TRY(shared.check_cancel());
  const files::Readback found = TRY(target.judge(std::move(read)));
  if (!row.has_content(found.digest)) return fail(FileError::verify_failed);
  return found.uncached;
}

FileStep<Placed> place(Shared& shared, Target& target, const FileRow& row, const Placing& placing) {
  std::string rel = placing.wanted_rel;
  // A resumed file goes on after the name it had reached, not over the names found taken before.
  std::uint32_t number =
      rel == placing.intended_rel ? 1 : files::suffix_number(files::name_of(placing.wanted_rel));
  const bool keeps_both = shared.plan.settings.layout.collision == NameCollision::keep_both;
  // Only names that were given up count as tried; one lost at the moment of publishing goes round
  // again uncounted.
  for (std::uint32_t tried = 0; tried < max_names_tried;) {
    const std::vector<std::string> taken = TRY(target.colliding_with(rel));
    const bool frame_fits =
        !keeps_both || TRY(are_free(target, placing.companions, number, placing.intended_rel));
    if (taken.empty() && frame_fits) {
      if (TRY(target.publish(placing.temp_rel, rel))) return Placed{rel};
      continue;  // It appeared since the folder was listed, and is known now.
    }
    for (const std::string& other : taken) {
      if (!placing.accepts_twin) break;
      const Whereabouts::Visit here = target.visit();
      if (TRY(shared.holds_content(target.root(), other, row))) return Placed{other, true};
    }
    if (row.src.kind == FileKind::sidecar) return fail(FileError::sidecar_name_taken);
    if (shared.plan.settings.layout.collision == NameCollision::skip_same_name) {
      return fail(FileError::same_name);
    }
    ++tried;
    // After the largest number it goes on at 2, as 1 is the plain name. Suffixes are put on the
    // intended name, so they never pile up.
    number = number == std::numeric_limits<std::uint32_t>::max() ? 2 : number + 1;
    rel = numbered(placing.intended_rel, number);
    TRY(placing.record_name(rel));
  }
  return fail(FileError::name_invalid);
}

}  // namespace vorlen::import::copy
