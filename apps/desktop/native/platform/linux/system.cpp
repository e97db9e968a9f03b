/*
 * Collects facts about the system and the running program, and remembers where exceptions were
 * thrown. The system's facts and the program's image are worked out on first use and then kept in
 * statics for the life of the process. The throw stack works differently: note_throw runs in place
 * of the runtime's `__cxa_throw` and fills thread-local storage, which last_throw_stack reads, so
 * it must be called on the thread that threw.
 */
#include "native/platform/system.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <bit>
#include <ctime>

#include "base/text.h"
#include "files/dir.h"
#include "native/platform/process.h"

namespace vorlen::platform {
namespace {

// Holds the innermost 63 frames at most, and only the first thrown_depth entries count. The next
// `throw` on this thread overwrites them; a bare `throw;` does not, as it goes through another
// runtime function.
thread_local std::array<void*, 63> thrown_from;
thread_local int thrown_depth = 0;

std::string release_value(std::string_view release, const std::string& key) {
  for (const std::string_view line : text::split(release, '\n')) {
    // The '=' and the match at the line's start keep "ID" from finding ID_LIKE= or VERSION_ID=. A
    // line VERSION_ID="24.04" gives 24.04.
    if (line.starts_with(key + '='))
      return text::replace_all(line.substr(key.size() + 1), "\"", "");
  }
  return "";
}

Bytes build_id_in(ByteView notes) {
  constexpr Endian native = std::endian::native == std::endian::big ? Endian::big : Endian::little;
  // Rounds up to a multiple of four: 5 becomes 8, and 4 stays 4. In 64 bits a size near the 32-bit
  // limit cannot wrap.
  const auto padded = [](std::uint64_t size) { return (size + 3) / 4 * 4; };
  // A note is three 32-bit words (name size, content size, type), then the name and the content,
  // each padded. With a 4-byte name the content starts at 12 + 4 = 16. Type and size must be read
  // before `notes` moves on; the loop ends when no further type can be read.
  while (const auto type = notes.u32(8, native)) {
    const std::uint32_t size = notes.u32(4, native).value_or(0);
    notes = notes.after(12 + padded(notes.u32(0, native).value_or(0)));
    if (*type == NT_GNU_BUILD_ID) return notes.first(size).to_bytes();
    notes = notes.after(padded(size));
  }
  return {};
}

// The first object that the loader lists is the program itself.
int describe_first_object(dl_phdr_info* object, std::size_t, void* out) {
  auto& image = *static_cast<ProgramImage*>(out);
  image.address = object->dlpi_addr;
  for (const auto& segment : std::span(object->dlpi_phdr, object->dlpi_phnum)) {
    // The size reaches to the end of the highest loaded segment: one at 0x0 of 0x1000 bytes and
    // one at 0x3000 of 0x800 give 0x3800.
    if (segment.p_type == PT_LOAD)
      image.size = std::max(image.size, segment.p_vaddr + segment.p_memsz);
    if (segment.p_type == PT_NOTE && image.build_id.empty()) {
      image.build_id =
          build_id_in({reinterpret_cast<const std::uint8_t*>(image.address + segment.p_vaddr),
                       segment.p_memsz});
    }
  }
  // Anything but zero ends dl_iterate_phdr, so later objects never overwrite these facts.
  return 1;
}

}  // namespace

const SystemFacts& system_facts() {
  static const SystemFacts facts = [] {
    const std::string release = files::read_text("/etc/os-release").value_or("ID=linux");
    utsname kernel{};
    uname(&kernel);
    return SystemFacts{release_value(release, "ID"), release_value(release, "VERSION_ID"),
                       kernel.machine};
  }();
  return facts;
}

std::vector<std::string> volume_names() {
  const std::string user = user_name().value_or("");
  std::vector<std::string> names;
  for (const Path& parent :
       {Path("/mnt"), Path("/media"), Path("/media") / user, Path("/run/media") / user}) {
    const IoResult<files::Dir> folder = files::Dir::open(parent);
    // A parent that is missing or cannot be opened adds no names, and does not fail the call.
    if (!folder) continue;
    for (const auto& entry : folder->list().value_or(std::vector<files::DirEntry>()))
      names.push_back(entry.name);
  }
  return names;
}

std::chrono::nanoseconds time_since_boot() {
  timespec now{};
  // CLOCK_BOOTTIME goes on counting while the machine is suspended, unlike CLOCK_MONOTONIC.
  clock_gettime(CLOCK_BOOTTIME, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

const ProgramImage& program_image() {
  static const ProgramImage image = [] {
    ProgramImage found;
    dl_iterate_phdr(describe_first_object, &found);
    return found;
  }();
  return image;
}

std::vector<std::uint64_t> last_throw_stack() {
  std::vector<std::uint64_t> stack;
  for (void* address : std::span(thrown_from).first(static_cast<std::size_t>(thrown_depth))) {
    stack.push_back(reinterpret_cast<std::uint64_t>(address));
  }
  return stack;
}

// By the time an exception is caught its stack is gone, so this stands in front of the runtime's
// own function that every `throw` calls.
[[noreturn]] void note_throw(void* exception, void* type,
                             void (*destroy)(void*)) __asm__("__cxa_throw");

void note_throw(void* exception, void* type, void (*destroy)(void*)) {
  // RTLD_NEXT finds the definition after this one in the search order; a plain lookup could find
  // this function again and recurse.
  static const auto runtime_throw =
      reinterpret_cast<decltype(&note_throw)>(dlsym(RTLD_NEXT, "__cxa_throw"));
  // Recorded first, because the runtime's function does not return.
  thrown_depth = backtrace(thrown_from.data(), static_cast<int>(thrown_from.size()));
  runtime_throw(exception, type, destroy);
  std::abort();
}

}  // namespace vorlen::platform
