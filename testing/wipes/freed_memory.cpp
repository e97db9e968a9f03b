#include "testing/wipes/freed_memory.h"

#include <malloc.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace vorlen::testing {
namespace {

// Of the watching thread, kept out of the heap, which the watch must not use while it looks.
thread_local std::array<char, 256> needle_text;
thread_local std::size_t needle_size = 0;
thread_local int sightings = 0;

bool watching() {
  return needle_size != 0;
}

void look_at(void* block) {
  if (block == nullptr || needle_size == 0) return;
  if (memmem(block, malloc_usable_size(block), needle_text.data(), needle_size) != nullptr) {
    ++sightings;
  }
}

}  // namespace

FreedMemoryWatch::FreedMemoryWatch(std::string_view needle) {
  if (needle.empty() || needle.size() > needle_text.size() || needle_size != 0) {
    throw std::logic_error("one watch at a time, of a needle that fits");
  }
  std::memcpy(needle_text.data(), needle.data(), needle.size());
  sightings = 0;
  needle_size = needle.size();
}

FreedMemoryWatch::~FreedMemoryWatch() {
  needle_size = 0;
}

int FreedMemoryWatch::seen() const {
  return sightings;
}

}  // namespace vorlen::testing

// Every test program that watches gets these in place of the library's, which do the same apart
// from the look.
void* operator new(std::size_t size) {
  // While a watch lives, a block begins empty: what was left in a block that C code freed does not
  // count as ours when it comes back.
  if (void* block = vorlen::testing::watching() ? std::calloc(1, size == 0 ? 1 : size)
                                                : std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void operator delete(void* block) noexcept {
  vorlen::testing::look_at(block);
  std::free(block);
}
void operator delete[](void* block) noexcept {
  operator delete(block);
}
void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  operator delete(block);
}
// The forms that answer null rather than throw must come from the same allocator as the delete
// above, which the sanitizers check.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return operator new(size, std::nothrow);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  operator delete(block);
}
