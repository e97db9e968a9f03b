#pragma once

#include "native/browse/scheme/photo_lookup.h"
#include "native/browse/tiles/isolated_builder.h"
#include "native/browse/tiles/tile_request.h"

namespace vorlen::tile_protocol {

// A tile request together with what the catalog says of its photo.
class TileJob {
 public:
  // Whether a photo's RAW file is known to hold sensor data that its decoder cannot develop.
  using Undevelopable = std::function<bool(std::string_view uid)>;

  // Such a RAW's picture is the JPEG inside it, as its JPG picture is: the two share that one
  // pyramid, unless one was built for the RAW picture before.
  // `photo` is as `lookup_record` found it, whose folder a build needs and nothing else does.
  static Result<TileJob, scheme::Refusal> plan(library::CatalogState& catalog,
                                               const TileRequest& request,
                                               scheme::PhotoSource photo,
                                               std::shared_ptr<preview::TileStore> store,
                                               const Undevelopable& undevelopable);
  // The photo as `find_root` left it, with its folder or none.
  void set_photo(scheme::PhotoSource photo) { photo_ = std::move(photo); }
  const scheme::PhotoSource& photo() const { return photo_; }

  // The keys of the pyramids that a photo may have: of its picture and of the JPEG inside it.
  static std::array<std::string, 2> keys_of(std::string_view uid);

  // Whether it asks for the descriptor of a pyramid that is not there. A tile never starts a build.
  bool needs_build() const;

  // Shown the uid and the opened original of a photo whose pyramid is built; answers whether the
  // file is the photo's, to build its pyramid from, or what to ask the catalog to tell.
  using LookAtOriginal =
      std::function<OriginalLook(std::string_view uid, const files::PinnedSource& file)>;

  // Builds the pyramid first if it is missing and there is a `builder`.
  platform::SchemeResponse run(IsolatedBuilder* builder, const CancellationToken& cancel,
                               const LookAtOriginal& look = {}) const;

  std::int64_t image_id() const { return request_.picture.image_id; }
  // Whether it asks for the descriptor of the picture that the loupe shows at 100 %.
  bool shows_descriptor() const { return !request_.tile && !request_.prefetch; }
  // Where a build is needed, begins reading the original for it in `builder`, and answers what the
  // build waits for unless it can go on at once.
  std::optional<IsolatedBuilder::ReadUnderWay> read_ahead(IsolatedBuilder& builder,
                                                          const CancellationToken& cancel,
                                                          const LookAtOriginal& look) const {
    if (!needs_build() || !photo_.root) return std::nullopt;
    return builder.read_ahead(original(look), cancel);
  }
  // Opens the original for `look` alone, as a build does.
  void look_at_original(const LookAtOriginal& look, const CancellationToken& cancel) const {
    IsolatedBuilder::look_at_original(original(look), cancel);
  }

 private:
  TileJob(const TileRequest& request, scheme::PhotoSource photo,
          std::shared_ptr<preview::TileStore> store);

  preview::TileResult<platform::SchemeResponse> answer(IsolatedBuilder* builder,
                                                       const CancellationToken& cancel,
                                                       const LookAtOriginal& look) const;
  bool may_stand_in(const Undevelopable& undevelopable) const;
  preview::Descriptor with_true_native_size(preview::Descriptor descriptor) const;
  TileOriginal original(const LookAtOriginal& look) const;

  TileRequest request_;
  scheme::PhotoSource photo_;
  std::shared_ptr<preview::TileStore> store_;
  std::string key_;
  bool embedded_ = false;  // The JPEG inside a RAW file, which may be smaller than the photo.
  // That JPEG, asked for as the RAW picture, which it stands in for only if nearly as large.
  bool stands_in_ = false;
  std::optional<preview::Size> catalog_size_;
};

}  // namespace vorlen::tile_protocol
