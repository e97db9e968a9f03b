#include "preview/codecs/raw.h"

#include <fmt/core.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "preview/containers/sensor_data.h"

// Null where LibRaw was built without OpenMP.
extern "C" [[gnu::weak]] void omp_set_num_threads(int);

namespace vorlen::preview {
namespace {

using Kind = RawFfiError::Kind;

// LibRaw would take every core, and with them the window's.
void bound_decoder_threads() {
  constexpr unsigned max_threads = 4;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency() / 2, 1U, max_threads);
  if (omp_set_num_threads != nullptr) omp_set_num_threads(static_cast<int>(threads));
}

// LibRaw reads a file's dates through the C library's `mktime`, which, while TZ is unset, reads
// the time zone afresh at every call, under a lock of the C library's own that the thread sanitizer
// cannot see. Calling `tzset` early does not settle it, since each call frees and makes the zone's
// name again. Openings take turns under this lock instead, which the sanitizer sees; an opening
// reads only the file's header, and the decoding after it runs side by side.
std::mutex opening;

// A file that LibRaw has recognised. The bytes must outlive it.
class RawFile {
 public:
  static CodecResult<RawFile> open(ByteView bytes) {
    RawFile file(bytes.size());
    // LibRaw only reads the buffer; older versions just do not say so.
    void* data = const_cast<std::uint8_t*>(bytes.data());
    int opened = LIBRAW_SUCCESS;
    {
      const std::scoped_lock in_turn(opening);
      opened = file.raw_->open_buffer(data, bytes.size());
    }
    TRY(file.check(Kind::libraw_open_buffer, opened));
    return file;
  }

  Size sensor_size() const {
    return {raw_->imgdata.sizes.raw_width, raw_->imgdata.sizes.raw_height};
  }

  CodecResult<RawPixels> develop(RawScale scale) {
    const int flip = raw_->imgdata.sizes.flip;
    raw_->imgdata.params.half_size = scale == RawScale::half ? 1 : 0;
    bound_decoder_threads();
    TRY(check(Kind::libraw_unpack, raw_->unpack()));
    // LibRaw goes on past damaged sensor data, and would pass a blank or a smear off as the photo.
    TRY(check(Kind::libraw_unpack, raw_->error_count() > 0 ? LIBRAW_DATA_ERROR : LIBRAW_SUCCESS));
    TRY(check(Kind::libraw_process, raw_->dcraw_process()));
    return RawPixels{TRY(copy_developed()), flip};
  }

  CodecResult<Bytes> jpeg_thumbnail() {
    TRY(check(Kind::libraw_unpack_thumb, raw_->unpack_thumb()));
    int code = 0;
    const std::unique_ptr<libraw_processed_image_t, decltype(&LibRaw::dcraw_clear_mem)> thumbnail(
        raw_->dcraw_make_mem_thumb(&code), LibRaw::dcraw_clear_mem);
    if (!thumbnail) return fail(RawFfiError::libraw(Kind::libraw_mem_thumb, code, length_));
    if (thumbnail->type != LIBRAW_IMAGE_JPEG) {
      return fail(RawFfiError::libraw(Kind::not_a_jpeg_thumbnail, thumbnail->type, length_));
    }
    return try_copy({thumbnail->data, thumbnail->data_size});
  }

 private:
  explicit RawFile(std::size_t length) : length_(length) {
    raw_->set_dataerror_handler(nullptr, nullptr);  // Its own prints to standard error.
  }

  CodecResult<void> check(Kind step, int code) const {
    if (code != LIBRAW_SUCCESS) return fail(RawFfiError::libraw(step, code, length_));
    return {};
  }

  CodecResult<RgbImage> copy_developed() {
    int width = 0;
    int height = 0;
    int colours = 0;
    int bits = 0;
    raw_->get_mem_image_format(&width, &height, &colours, &bits);
    if (colours != RgbImage::channels || bits != 8) {
      return fail(RawFfiError::invalid_image(
          fmt::format("LibRaw produced {} colors at {} bits; expected 3 at 8", colours, bits)));
    }
    RgbImage image = TRY(
        RgbImage::black({static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)}));
    const int stride = static_cast<int>(image.row_bytes());
    TRY(check(Kind::libraw_mem_image, raw_->copy_mem_image(image.pixels().data(), stride, 0)));
    return image;
  }

  std::unique_ptr<LibRaw> raw_ = std::make_unique<LibRaw>();
  std::size_t length_;
};

}  // namespace

CodecResult<Size> raw_dimensions_from(ByteView file) {
  const Size size = TRY(RawFile::open(file)).sensor_size();
  if (size.empty()) {
    return fail(RawFfiError::invalid_image(
        fmt::format("RAW header reports {}x{}", size.width, size.height)));
  }
  return size;
}

CodecResult<RawPixels> decode_raw_with_flip_from(ByteView file, RawScale scale,
                                                 std::uint64_t max_sensor_pixels) {
  RawFile raw = TRY(RawFile::open(file));
  const std::uint64_t limit = std::min(max_sensor_pixels, decode_ceiling);
  if (raw.sensor_size().pixels() > limit) {
    return fail(RawFfiError::too_large(raw.sensor_size(), limit));
  }
  // LibRaw would develop what is missing as black. No coding packs a sensor that tightly, and the
  // file's own directories say where its data lies.
  constexpr std::uint64_t max_pixels_a_byte = 256;
  MemorySource bytes(file);
  if (raw.sensor_size().pixels() / max_pixels_a_byte > file.size() || !sensor_data_within(bytes)) {
    return fail(RawFfiError::libraw(Kind::libraw_unpack, LIBRAW_DATA_ERROR, file.size()));
  }
  return raw.develop(scale);
}

CodecResult<Bytes> embedded_thumbnail_jpeg_bytes_from(ByteView file) {
  return TRY(RawFile::open(file)).jpeg_thumbnail();
}

std::string_view raw_decoder_version() {
  return libraw_version();
}

bool is_unsupported_raw(const RawFfiError& error) {
  return error.kind == Kind::libraw_unpack ||
         (error.kind == Kind::libraw_process && error.libraw_code == LIBRAW_FILE_UNSUPPORTED);
}

}  // namespace vorlen::preview
