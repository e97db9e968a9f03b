#pragma once

#include "import/copy/shared.h"

// The steps that a file's library copy and its backup have in common.
namespace vorlen::import::copy {

using ChunkSink = std::function<FileStep<>(ByteView)>;

// Hands all of `source` to `sink` and answers its digest, provided that it has `size` bytes.
FileStep<files::Digest> pour(Shared& shared, const files::File& source, std::uint64_t size,
                             const ChunkSink& sink);

// Writes to a temporary file. One that fails is emptied, so that a full disk has room to tidy up.
IoResult<void> write_chunk(const files::File& temp, ByteView chunk);

// Proves from the disk that a durable temporary file has the row's content. Answers whether the
// cache was really bypassed for that.
FileStep<bool> prove_content(Shared& shared, const Target& target, std::string_view temp_rel,
                             const FileRow& row);
// The same for a file that was read back already.
FileStep<bool> judge_readback(Shared& shared, const Target& target, IoResult<files::Readback> read,
                              const FileRow& row);

// Gives a temporary file the time of the row's source and makes it durable.
FileStep<> seal(const Target& target, const files::File& temp, const FileRow& row);

struct Placing {
  std::string temp_rel;
  std::string intended_rel;
  std::string wanted_rel;  // As last recorded; it has a suffix after a collision.
  // Whether a file with the same content under a colliding name will do instead.
  bool accepts_twin = false;
  // Called with each further name before it is tried.
  std::function<Step<>(const std::string&)> record_name;
  // The intended names of the other files of its frame, still to be placed, which take the same
  // suffix: where keeping both is the rule, a name is taken only if theirs are free under it too.
  std::vector<std::string> companions = {};
};

struct Placed {
  std::string rel;
  bool is_twin = false;  // It was there already, and the temporary file is still to be removed.
};

// Gives a sealed temporary file a name by the job's collision rule. It never replaces anything.
FileStep<Placed> place(Shared& shared, Target& target, const FileRow& row, const Placing& placing);

}  // namespace vorlen::import::copy
