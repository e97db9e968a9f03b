/*
 * Brings the make and model that a camera writes into one form, so that the same gear always
 * compares equal. Spaces are evened out first, then the make is looked up among the known brands,
 * and last the brand is cut from the front of the model. Each step relies on the one before it.
 * Lenses take the same path once placeholders are sorted out.
 */
#include "import/exif/normalize.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace vorlen::import {
namespace {

struct Brand {
  std::string_view written;  // How the maker's name begins, in any case.
  std::string_view name;
};

// The first match wins, so a longer name must stand before a shorter one that begins it: "sony
// ericsson" before "sony".
constexpr auto brands = std::to_array<Brand>({
    {"apple", "Apple"},
    {"asahi", "Pentax"},
    {"canon", "Canon"},
    {"casio", "Casio"},
    {"eastman kodak", "Kodak"},
    {"fuji photo film", "Fujifilm"},
    {"fujifilm", "Fujifilm"},
    {"google", "Google"},
    {"hasselblad", "Hasselblad"},
    {"huawei", "Huawei"},
    {"jk imaging", "Kodak"},
    {"kodak", "Kodak"},
    {"konica minolta", "Konica Minolta"},
    {"kyocera", "Kyocera"},
    {"leica", "Leica"},
    {"lg electronics", "LG"},
    {"lge", "LG"},
    {"minolta", "Minolta"},
    {"nikon", "Nikon"},
    {"olympus", "Olympus"},
    {"om digital", "OM System"},
    {"panasonic", "Panasonic"},
    {"pentax", "Pentax"},
    {"phase one", "Phase One"},
    {"ricoh", "Ricoh"},
    {"samsung", "Samsung"},
    {"sanyo", "Sanyo"},
    {"sigma", "Sigma"},
    {"sony ericsson", "Sony Ericsson"},
    {"sony", "Sony"},
    {"tamron", "Tamron"},
});

bool starts_with_word(std::string_view name, std::string_view word) {
  // The match must end at a word's end, so "sony" fits "SONY" and "Sony Corp" but not "Sonya
  // Optics". A name shorter than the word fails the first comparison.
  return text::equal_ignoring_case(name.substr(0, word.size()), word) &&
         (name.size() == word.size() || !text::is_alnum(name[word.size()]));
}

std::optional<std::string> single_spaced(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::vector<std::string_view> words = text::split(*name, ' ');
  // Splitting at every space leaves an empty piece between two neighbouring ones. A name of
  // nothing but spaces ends up as none.
  std::erase(words, "");
  return words.empty() ? std::nullopt : std::optional(text::join(words, " "));
}

std::optional<std::string> normalize_make(std::optional<std::string> make) {
  if (!make) return std::nullopt;
  const auto* brand = std::ranges::find_if(
      brands, [&](const Brand& known) { return starts_with_word(*make, known.written); });
  // A maker that is not in the table keeps its own spelling.
  return brand != brands.end() ? std::string(brand->name) : make;
}

std::optional<std::string> normalize_model(std::optional<std::string> model,
                                           const std::optional<std::string>& make) {
  // The space is part of the prefix, so a model that equals the make is not emptied. With make
  // "Nikon", "NIKON D70" loses six characters and leaves "D70".
  if (model && make && text::ascii_lower(*model).starts_with(text::ascii_lower(*make) + ' ')) {
    model->erase(0, make->size() + 1);
  }
  return model;
}

bool is_placeholder(std::string_view lens) {
  // True also for an empty text. One digit other than 0 is enough to make it a name, as in "50mm".
  const bool only_filler = lens.find_first_not_of("0.-/ mf") == std::string_view::npos;
  return only_filler || text::equal_ignoring_case(lens, "unknown") ||
         text::equal_ignoring_case(lens, "n/a");
}

}  // namespace

GearName normalize_camera(GearName camera) {
  camera.make = normalize_make(single_spaced(camera.make));
  camera.model = single_spaced(camera.model);
  // Ricoh makes the Pentax cameras, and says so only in the model.
  if (camera.make == "Ricoh" && starts_with_word(camera.model.value_or(""), "pentax")) {
    // This has to happen before the model is shortened, because "Pentax" and not "Ricoh" is what
    // stands in front of "K-1".
    camera.make = "Pentax";
  }
  camera.model = normalize_model(std::move(camera.model), camera.make);
  return camera;
}

GearName normalize_lens(GearName lens) {
  if (!lens.model || is_placeholder(*lens.model)) return {};
  return normalize_camera(std::move(lens));
}

}  // namespace vorlen::import
