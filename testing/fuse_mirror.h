#pragma once

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vorlen::testing {

// A FUSE file system that shows the files of a folder as they are, read-only unless it is
// `writable`, for the stand-ins of shares and cards; how it differs from the folder is its own. It
// is the file system's private data, which it must outlive.
struct Mirror {
  std::string source;        // Whole, as the server may leave its folder.
  bool own_inodes = false;   // The files' own inode numbers, else made up.
  bool keeps_reads = false;  // What was read stays in memory beyond an opening.
  bool writable = false;     // Takes writes, as a share that one may save to.
  // Before each call is answered, with what it works on (what a rename or link makes), where that
  // is at hand.
  std::function<void(std::string_view call, std::string_view path)> on_call;
  std::function<void(std::size_t)> on_read;  // After each read, with the bytes it read.
};

// The calls that `mirror` answers.
fuse_operations mirror_operations(const Mirror& mirror);

// For a stand-in's command line: the mirror of the folder `source`, named whole since the server
// leaves the folder it was started in, or nothing, having told why on behalf of `program`.
std::optional<Mirror> mirror_of(const char* program, const char* source);

// Mounts `mirror` at `mount` with `options` and returns once it shows there, leaving a process in
// the background that serves it until it is unmounted; what `fuse_main` returns.
int serve_in_background(Mirror& mirror, const char* program, const char* mount,
                        std::string options);

}  // namespace vorlen::testing
