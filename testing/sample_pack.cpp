/*
 * Builds a pack of small generated JPEGs in memory and turns lists of entries into the bytes of a
 * zip archive. The photos are made first, the manifest is computed from their sizes and hashes,
 * and only then do they get the pack's folder in front of their names. `zip_of` knows nothing of
 * that layout and writes whatever entries it is given, so a test can alter the list before zipping
 * it.
 */
#include "testing/sample_pack.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "base/hash.h"
#include "base/json/value.h"
#include "preview/codecs/jpeg.h"
#include "testing/must.h"
#include "testing/picture.h"

namespace vorlen::testing {
namespace {

constexpr std::string_view folder = "sample-pack-v1/";

// Pads to four digits, so 7 becomes `0007`; `n` must lie between 0 and 9999, as the length of the
// padding is computed unsigned.
std::string number(int n) {
  std::string digits = std::to_string(n);
  return std::string(4 - digits.size(), '0') + digits;
}

}  // namespace

std::string manifest_of(const std::vector<PackEntry>& photos) {
  json::Array files;
  for (const PackEntry& photo : photos) {
    files.push_back(json::Object{{"name", photo.name},
                                 {"bytes", static_cast<std::int64_t>(photo.contents.size())},
                                 {"sha256", sha256_hex(ByteView(photo.contents))}});
  }
  return json::to_text(json::Object{{"pack_version", 1}, {"files", std::move(files)}},
                       json::Layout::compact);
}

std::vector<PackEntry> sample_pack_entries() {
  std::vector<PackEntry> photos;
  for (int i = 1; i <= 76; ++i) {
    const Bytes jpeg = must(preview::encode_jpeg(picture({48, 32}, i), 80));
    photos.push_back({"VRN_" + number(i) + ".jpg", std::string(ByteView(jpeg).text())});
  }
  std::vector<PackEntry> entries{{std::string(folder) + "manifest.json", manifest_of(photos)}};
  for (PackEntry& photo : photos) {
    photo.name = std::string(folder) + photo.name;
    entries.push_back(std::move(photo));
  }
  return entries;
}

std::string zip_of(const std::vector<PackEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("no archive");
  // Closing the archive gives up its reference to the target; this extra one keeps the written
  // bytes readable afterwards.
  zip_source_keep(target);
  const std::string zeros(1 << 20, '\0');
  for (const PackEntry& entry : entries) {
    zip_source_t* source = nullptr;
    if (entry.zeros == 0) {
      // The contents are not copied, and libzip reads them only in `zip_close`, so `entries` must
      // stay unchanged until then.
      source = zip_source_buffer(archive, entry.contents.data(), entry.contents.size(), 0);
    } else {
      // The same megabyte over and over, read through a window of the right length.
      auto* state = new std::pair<std::uint64_t, const std::string*>(entry.zeros, &zeros);
      source = zip_source_function(
          archive,
          [](void* data, void* out, zip_uint64_t length, zip_source_cmd_t command) -> zip_int64_t {
            auto* left = static_cast<std::pair<std::uint64_t, const std::string*>*>(data);
            switch (command) {
              case ZIP_SOURCE_OPEN:
              case ZIP_SOURCE_CLOSE: return 0;
              case ZIP_SOURCE_READ: {
                // With 2,500,000 zeros and requests of 2 MiB, successive reads give 1,048,576,
                // 1,048,576 and 402,848 bytes, then 0, which means the end.
                const std::uint64_t n =
                    std::min<std::uint64_t>({length, left->first, left->second->size()});
                std::memcpy(out, left->second->data(), n);
                left->first -= n;
                return static_cast<zip_int64_t>(n);
              }
              case ZIP_SOURCE_STAT: {
                // No field is marked valid, so the length is not announced and libzip learns it by
                // reading.
                zip_stat_init(static_cast<zip_stat_t*>(out));
                return sizeof(zip_stat_t);
              }
              // The source owns the state, so the state goes with it.
              case ZIP_SOURCE_FREE: delete left; return 0;
              case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                      ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                      ZIP_SOURCE_FREE, -1);
              default: return -1;
            }
          },
          state);
    }
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("no entry");
    zip_set_file_compression(archive, index, entry.zeros ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    // Zip keeps the Unix mode in the upper 16 bits of these attributes: 0100644 is 0x81A4 and
    // becomes 0x81A40000.
    if (entry.unix_mode) {
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, *entry.unix_mode << 16);
    } else {
      zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_DOS, 0);
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("archive not written");
  std::string bytes;
  zip_source_open(target);
  zip_stat_t stat;
  zip_source_stat(target, &stat);
  bytes.resize(stat.size);
  zip_source_read(target, bytes.data(), stat.size);
  zip_source_close(target);
  // Drops the reference that `zip_source_keep` took.
  zip_source_free(target);
  return bytes;
}

}  // namespace vorlen::testing
