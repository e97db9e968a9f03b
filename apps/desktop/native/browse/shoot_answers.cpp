/*
 * Turns a page of shoots into JSON text under one lock, taking the held text of a shoot whose
 * fields are all as they were and writing the others anew.
 */
#include "native/browse/shoot_answers.h"

namespace vorlen::browse {

std::vector<json::WrittenAs<ShootDto>> ShootAnswers::written(std::vector<ShootDto> shoots,
                                                             std::int64_t library_shoots) {
  std::vector<json::WrittenAs<ShootDto>> texts;
  texts.reserve(shoots.size());
  const auto held = held_.lock();
  // Shoots removed since leave their answers behind, until they are as many as the library's.
  if (std::cmp_greater(held->size(), 2 * std::max<std::int64_t>(library_shoots, 0) + max_page_size))
    held->clear();
  for (ShootDto& shoot : shoots) {
    auto found = held->find(shoot.id);
    if (found == held->end() || found->second.shoot != shoot) {
      json::Written text(json::to_value(shoot));
      // Copied out first, since moving `shoot` into the entry would empty the id that the key
      // needs.
      std::string id = shoot.id;
      found = held->insert_or_assign(std::move(id), Entry{std::move(shoot), std::move(text)}).first;
    }
    texts.push_back({found->second.text});
  }
  return texts;
}

}  // namespace vorlen::browse
