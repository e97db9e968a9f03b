/*
 * Owns Little CMS profile handles and uses them to bring 8-bit pixels into sRGB in place. New
 * handles pass through one function that takes ownership and turns null and CMYK into errors, so
 * an IccProfile that a caller receives can be used at once.
 */
#include "handoff/rendition/color.h"

#include <lcms2.h>

#include <array>

namespace vorlen::handoff {
namespace {

using Kind = RenditionError::Kind;

// Where the profile's header keeps the date it was made: six big-endian numbers from the year on.
constexpr std::size_t created_at = 24;
constexpr std::array<std::uint16_t, 6> fixed_creation = {2000, 1, 1, 0, 0, 0};

// Gives one byte per pixel, as TYPE_GRAY_8 expects, taking the first channel to stand for the
// three.
Bytes first_channel(const preview::RgbImage& image) {
  Bytes gray(image.size().pixels());
  for (std::size_t i = 0; i < gray.size(); ++i)
    gray[i] = image.pixels()[i * preview::RgbImage::channels];
  return gray;
}

}  // namespace

void IccProfile::Close::operator()(void* handle) const {
  cmsCloseProfile(handle);
}

RenditionResult<IccProfile> IccProfile::adopt(void* handle) {
  if (handle == nullptr) return fail(Kind::color);
  IccProfile profile;
  // Taken over before the colour space is checked, so a refused CMYK profile is still closed on
  // return.
  profile.handle_.reset(handle);
  if (cmsGetColorSpace(handle) == cmsSigCmykData) return fail(Kind::cmyk_profile);
  return profile;
}

RenditionResult<IccProfile> IccProfile::srgb() {
  return adopt(cmsCreate_sRGBProfile());
}

RenditionResult<Bytes> IccProfile::srgb_bytes() {
  Bytes profile = TRY(TRY(srgb()).bytes());
  // The date ends at byte 24 + 2 * 6 = 36, and the writes below must stay inside the profile.
  if (profile.size() < created_at + 2 * fixed_creation.size()) return fail(Kind::color);
  for (std::size_t field = 0; field < fixed_creation.size(); ++field) {
    // High byte first: the year 2000 is 0x07D0, so bytes 24 and 25 become 07 and D0.
    profile[created_at + 2 * field] = static_cast<std::uint8_t>(fixed_creation[field] >> 8);
    profile[created_at + 2 * field + 1] = static_cast<std::uint8_t>(fixed_creation[field]);
  }
  return profile;
}

RenditionResult<IccProfile> IccProfile::open(ByteView profile) {
  if (profile.empty()) return fail(Kind::color);
  return adopt(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
}

RenditionResult<Bytes> IccProfile::bytes() const {
  cmsUInt32Number size = 0;
  // Without a buffer this call only reports the size that the second one needs.
  if (cmsSaveProfileToMem(handle_.get(), nullptr, &size) == 0) return fail(Kind::color);
  Bytes saved(size);
  if (cmsSaveProfileToMem(handle_.get(), saved.data(), &size) == 0) return fail(Kind::color);
  return saved;
}

RenditionResult<void> IccProfile::convert_to_srgb(preview::RgbImage& image) const {
  const cmsColorSpaceSignature space = cmsGetColorSpace(handle_.get());
  const bool is_gray = space == cmsSigGrayData;
  if (!is_gray && space != cmsSigRgbData) return fail(Kind::color);

  const IccProfile target = TRY(srgb());
  const std::unique_ptr<void, decltype(&cmsDeleteTransform)> transform(
      cmsCreateTransform(handle_.get(), is_gray ? TYPE_GRAY_8 : TYPE_RGB_8, target.handle_.get(),
                         TYPE_RGB_8, INTENT_PERCEPTUAL, 0),
      cmsDeleteTransform);
  if (!transform) return fail(Kind::color);
  const Bytes gray = is_gray ? first_channel(image) : Bytes();
  // RGB can be converted in place, with three bytes in and three out. Gray needs its own copy as
  // input, because one byte in becomes three out.
  cmsDoTransform(transform.get(), is_gray ? gray.data() : image.pixels().data(),
                 image.pixels().data(), static_cast<cmsUInt32Number>(image.size().pixels()));
  return {};
}

}  // namespace vorlen::handoff
