#include "import/sources/source.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "files/drive.h"
#include "files/identity.h"
#include "files/paths.h"
#include "files/protected_library.h"

namespace vorlen::import {
namespace {

constexpr std::size_t shown_unsupported_types = 5;

// What is left of `path` below the folder `id`, if that is `path` or one of the folders above it.
std::optional<Path> below_folder(const Path& path, files::FileId id) {
  for (Path folder = path;; folder = folder.parent_path()) {
    const IoResult<files::Metadata> found = files::stat_path(folder);
    if (found && found->id == id) return files::relative_below(path, folder);
    if (!folder.has_relative_path()) return std::nullopt;
  }
}

// The folders from a chosen one up to the top, each with what it is, where it could be looked at.
using Ancestry = std::vector<std::pair<Path, files::FileId>>;

Ancestry ancestry_of(const Path& path) {
  Ancestry found;
  for (Path folder = path;; folder = folder.parent_path()) {
    if (const IoResult<files::Metadata> at = files::stat_path(folder)) {
      found.emplace_back(folder, at->id);
    }
    if (!folder.has_relative_path()) return found;
  }
}

// What is left of `path` below the folder `id`, as its ancestry tells.
std::optional<Path> below_in(const Path& path, const Ancestry& ancestry, files::FileId id) {
  for (const auto& [folder, own] : ancestry) {
    if (own == id) return files::relative_below(path, folder);
  }
  return std::nullopt;
}

// How the folder at `at` is the root's, where the catalog recorded which folder that is: a card of
// the same make, mounted where the root's was, is not, nor is another share. One recorded before
// folders were known by what they are is taken by its path.
std::optional<files::Recognised> as_roots_folder(const Path& at, const catalog::Root& root) {
  if (!root.identity) return files::Recognised{};
  const IoResult<files::Dir> folder = files::Dir::open(at);
  if (!folder) return std::nullopt;
  return files::recognise(*folder, *root.identity, root.photos);
}

// A root whose drive is away, or does not answer, is judged by its stored path, as it is where the
// chosen folder could not be looked at; one whose path holds another folder than the root's is not
// within the chosen folder `chosen`. Only the root's own folders are looked at on its drive.
bool holds_root(const Path& path, std::optional<files::FileId> chosen, const catalog::Root& root,
                const catalog::RootAnswers& answers) {
  const auto by_identity = [&]() -> std::optional<bool> {
    if (!chosen || !answers(root)) return std::nullopt;
    return catalog::look_at_root(root,
                                 [root, chosen = *chosen]() -> std::optional<bool> {
                                   const IoResult<Path> resolved = files::canonical(root.path);
                                   if (!resolved) return std::nullopt;
                                   if (!as_roots_folder(*resolved, root)) return false;
                                   return below_folder(*resolved, chosen).has_value();
                                 })
        .value_or(std::nullopt);
  };
  return by_identity().value_or(files::is_within(root.path, path));
}

std::vector<std::pair<std::string, std::uint64_t>> commonest(
    const std::map<std::string, std::uint64_t>& tally) {
  std::vector<std::pair<std::string, std::uint64_t>> types(tally.begin(), tally.end());
  std::ranges::stable_sort(types, std::greater(), &std::pair<std::string, std::uint64_t>::second);
  types.resize(std::min(types.size(), shown_unsupported_types));
  return types;
}

}  // namespace

SourceResult<std::optional<Place>> place_by(std::span<const catalog::Root> roots, const Path& path,
                                            const catalog::RootAnswers& answers) {
  if (roots.empty()) return std::optional<Place>();
  // The chosen folder is looked at once, on its own drive, and each root on the root's: a drive
  // that hangs is never charged to another.
  const std::optional<Ancestry> chosen =
      catalog::read_chosen_folder(path, [path] { return ancestry_of(path); });
  if (!chosen) return fail(SourceError::folder_not_answering);
  struct Own {
    files::FileId id;
    files::Recognised recognised;
  };
  for (const catalog::Root& root : roots) {
    if (!answers(root)) continue;
    std::optional<std::optional<Own>> own =
        catalog::look_at_root(root, [root]() -> std::optional<Own> {
          const IoResult<files::Metadata> folder = files::stat_path(root.path);
          if (!folder) return std::nullopt;
          std::optional<files::Recognised> recognised = as_roots_folder(root.path, root);
          if (!recognised) return std::nullopt;
          return Own{folder->id, std::move(*recognised)};
        });
    if (!own || !*own) continue;
    std::optional<Path> below = below_in(path, *chosen, (*own)->id);
    if (!below) continue;
    std::optional<files::SourceIdentity> read;
    if ((*own)->recognised.by_photos) read = std::move((*own)->recognised.found);
    return std::optional(Place{root.id, *below, std::move(read)});
  }
  std::optional<files::FileId> chosen_id;
  if (!chosen->empty() && chosen->front().first == path) chosen_id = chosen->front().second;
  if (std::ranges::any_of(roots, [&](const catalog::Root& root) {
        return holds_root(path, chosen_id, root, answers);
      })) {
    return fail(SourceError::source_contains_roots);
  }
  return std::optional<Place>();
}

SourceResult<SourceEntry> open_source(const Path& chosen, std::span<const catalog::Root> roots,
                                      std::optional<Card> card,
                                      const catalog::RootAnswers& answers) {
  struct Opened {
    Path path;
    files::Dir dir;
    files::DisplayLabel name;
  };
  // Resolved and opened through the folder's own drive, as every later look at it is.
  std::optional<SourceResult<Opened>> opened =
      catalog::read_chosen_folder(chosen, [chosen]() -> SourceResult<Opened> {
        Path path = TRY(files::canonical(chosen).or_error(SourceError::source_not_a_folder));
        files::Dir dir = TRY(files::Dir::open(path).or_error(SourceError::source_not_a_folder));
        std::optional<files::DisplayLabel> name =
            files::DisplayLabel::from_name(path.filename().native());
        if (!name) return fail(SourceError::source_not_a_folder);
        TRY(files::guard_handle(dir, path).or_error(SourceError::path_refused));
        return Opened{std::move(path), std::move(dir), std::move(*name)};
      });
  if (!opened) return fail(SourceError::folder_not_answering);
  Opened folder = TRY(std::move(*opened));

  std::optional<Place> place = TRY(place_by(roots, folder.path, answers));
  if (card && place) return fail(SourceError::path_refused);
  return SourceEntry{std::move(folder.path), std::move(folder.dir), std::move(folder.name),
                     std::move(place), std::move(card)};
}

SourceResult<void> verify_entry(const SourceEntry& entry) {
  IoResult<files::Dir> folder = entry.dir.duplicate();
  if (!folder) return fail(SourceError::source_token_invalid);
  const files::DriveRef drive = files::drive_of(*folder);
  std::optional<SourceResult<void>> looked =
      drive->call(files::location_look_limit,
                  [folder = std::move(*folder), path = entry.path]() -> SourceResult<void> {
                    const IoResult<files::Metadata> held = folder.metadata();
                    const IoResult<files::Metadata> at_path = files::stat_path(path);
                    if (!held || !at_path || held->id != at_path->id) {
                      return fail(SourceError::source_token_invalid);
                    }
                    TRY(files::guard_handle(folder, path).or_error(SourceError::path_refused));
                    return {};
                  });
  if (!looked) return fail(SourceError::folder_not_answering);
  return std::move(*looked);
}

SourceResult<void> probe_handle(const files::Dir& folder, std::string_view tag) {
  const bool is_plain =
      std::ranges::all_of(tag, [](char c) { return text::is_alnum(c) || c == '-'; });
  const std::string name = std::string(".vorlen-probe-").append(tag);
  if (is_plain && folder.create_new(name) && folder.remove_file(name)) return {};
  return fail(SourceError::destination_denied);
}

SourcePlan plan_source(const SourceEntry& entry) {
  SourcePlan plan;
  std::set<std::string> subfolders;  // A shoot each, when the import goes by folder.
  const auto count = [&](const DirListing& listing) {
    if (listing.photos.empty()) return true;
    plan.supported_files += listing.photos.size();
    plan.jpeg_files += std::ranges::count(listing.photos, ImageFormat::jpeg, &Found::format);
    ++plan.photo_folders;
    if (listing.folder.empty()) {
      plan.has_direct_files = true;
    } else if (subfolders.size() <= max_shoot_keys) {
      subfolders.insert(listing.folder.substr(0, listing.folder.find('/')));
    }
    return true;
  };
  plan.cancelled =
      !walk_in(entry.dir, entry.walk_mode(), {}, entry.cancellation, plan.counts, count).value();
  plan.subfolders.assign(subfolders.begin(), subfolders.end());
  plan.unsupported_types = commonest(plan.counts.unsupported_extensions);
  return plan;
}

}  // namespace vorlen::import
