#include "native/browse/tiles/tile_job.h"

namespace vorlen::tile_protocol {
namespace {

using namespace preview;
using platform::SchemeResponse;
using scheme::Refusal;
using Kind = TileError::Kind;

SchemeResponse success(Bytes body, std::string content_type) {
  return {.headers = {{"content-type", std::move(content_type)},
                      {"access-control-allow-origin", "*"},
                      {"cache-control", "private, no-cache"}},
          .body = std::move(body)};
}

Refusal refusal_of(const TileError& error) {
  const auto failed = [](int status, const char* code) {
    return Refusal{status, code, "Tile request failed"};
  };
  switch (error.kind) {
    case Kind::invalid_key:
    case Kind::invalid_tile: return failed(400, "bad_request");
    case Kind::descriptor_required: return failed(409, "descriptor_required");
    case Kind::cancelled: return failed(503, "cancelled");
    case Kind::timeout: return failed(503, "timeout");
    case Kind::memory_budget: return failed(503, "memory_budget");
    case Kind::source_unavailable: return failed(404, "source_unavailable");
    case Kind::source_not_answering: return failed(504, "drive_not_answering");
    case Kind::decode_failed:
    case Kind::worker: return failed(500, "decode_failed");
    case Kind::unsupported_raw: return failed(422, "unsupported_raw");
    case Kind::cache: return failed(500, "cache_error");
  }
  std::unreachable();
}

}  // namespace

TileJob::TileJob(const TileRequest& request, scheme::PhotoSource photo,
                 std::shared_ptr<TileStore> store)
    : request_(request), photo_(std::move(photo)), store_(std::move(store)), key_(photo_.uid) {}

Result<TileJob, Refusal> TileJob::plan(library::CatalogState& catalog, const TileRequest& request,
                                       scheme::PhotoSource photo, std::shared_ptr<TileStore> store,
                                       const Undevelopable& undevelopable) {
  const std::int64_t image_id = request.picture.image_id;
  TileJob job(request, std::move(photo), std::move(store));
  const std::optional<bool> is_raw = scheme::source_is_raw(catalog, image_id);
  if (!is_raw) return fail(Refusal{500, "catalog_error", "Source type unavailable"}.in_json());
  if (request.picture.raw && !*is_raw) return fail(Refusal::not_raw().in_json());

  // The photo's size, from the catalog, tells whether the JPEG inside may stand in.
  const std::optional<Size> size = *is_raw ? scheme::catalog_size(catalog, image_id) : std::nullopt;
  job.stands_in_ = request.picture.raw && size && job.may_stand_in(undevelopable);
  job.embedded_ = *is_raw && (!request.picture.raw || job.stands_in_);
  if (job.embedded_) {
    job.key_ = keys_of(job.photo_.uid)[1];
    job.catalog_size_ = size;
  }
  return job;
}

// One built before, from the sensor data or from the JPEG in its place, is served as it is.
bool TileJob::may_stand_in(const Undevelopable& undevelopable) const {
  if (store_->cached_descriptor(key_).value_or(std::nullopt)) return false;
  return undevelopable && undevelopable(photo_.uid);
}

std::array<std::string, 2> TileJob::keys_of(std::string_view uid) {
  return {std::string(uid), blake3_hex("jpeg:" + std::string(uid))};
}

bool TileJob::needs_build() const {
  return !request_.tile && !photo_.set_aside &&
         !store_->cached_descriptor(key_).value_or(std::nullopt);
}

SchemeResponse TileJob::run(IsolatedBuilder* builder, const CancellationToken& cancel,
                            const LookAtOriginal& look) const {
  if (cancel.is_cancelled()) {
    return Refusal{503, "cancelled", "Tile request cancelled"}.in_json().response();
  }
  TileResult<SchemeResponse> response = answer(builder, cancel, look);
  return response ? std::move(*response) : refusal_of(response.error()).in_json().response();
}

TileResult<SchemeResponse> TileJob::answer(IsolatedBuilder* builder,
                                           const CancellationToken& cancel,
                                           const LookAtOriginal& look) const {
  if (request_.tile) {
    return success(TRY(store_->cached_tile(key_, *request_.tile, cancel)), "image/jpeg");
  }
  // Another job may have built it while this one waited. And a look at the original that finds it
  // changed discards what was built from it before, which may be the pyramid just built here from
  // the file as it is now: that is built once more rather than refused.
  // A photo set aside keeps the pyramid that was built of it, and has nothing to build one from.
  for (int build = 0; build < 2 && builder != nullptr && !photo_.set_aside; ++build) {
    if (TRY(store_->cached_descriptor(key_))) break;
    TRY(builder->generate(*store_, key_, original(look), cancel));
  }
  const std::optional<Descriptor> descriptor = TRY(store_->cached_descriptor(key_));
  if (!descriptor && photo_.set_aside) return fail(Kind::source_unavailable);
  if (!descriptor) return fail(Kind::descriptor_required);
  const Descriptor shown = with_true_native_size(*descriptor);
  if (stands_in_ && !may_stand_in_for_sensor(shown.size, shown.native)) {
    return fail(Kind::unsupported_raw);
  }
  return success(ByteView(shown.dzi()).to_bytes(), "application/xml");
}

TileOriginal TileJob::original(const LookAtOriginal& look) const {
  TileOriginal original{photo_.root, photo_.relative_path, embedded_};
  if (look) {
    original.on_opened = [look, uid = photo_.uid](const files::PinnedSource& file) {
      return look(uid, file);
    };
  }
  return original;
}

// The worker saw only the embedded JPEG, and took its size for the photo's.
Descriptor TileJob::with_true_native_size(Descriptor descriptor) const {
  if (!catalog_size_ || catalog_size_->long_edge() <= descriptor.size.long_edge())
    return descriptor;
  const auto is_portrait = [](Size size) { return size.width < size.height; };
  const bool is_turned = is_portrait(*catalog_size_) != is_portrait(descriptor.size);
  return {descriptor.size, is_turned ? catalog_size_->transposed() : *catalog_size_, true};
}

}  // namespace vorlen::tile_protocol
