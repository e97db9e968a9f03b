#include "preview/store/preview_store.h"

#include <fmt/core.h>

#include <algorithm>

#include "base/log.h"
#include "files/contained.h"
#include "preview/cache_layout.h"
#include "preview/codecs/raw.h"
#include "preview/gates/publish_gate.h"
#include "preview/store/clean_up.h"
#include "preview/store/staged_file.h"

namespace vorlen::preview {
namespace {

constexpr std::string_view failures_folder = "failures";
// Beside the developed previews, so that they go together when the store is cleared.
constexpr std::string_view development_failures_folder = "raw/failures";
constexpr std::string_view sources_folder = "sources";
constexpr std::string_view verdicts_folder = "verdicts";
constexpr std::string_view previous_version = "v3";
constexpr std::string_view looked_over_folder = "looked-over";

Path folder_of(PreviewVariant variant, PreviewKind kind) {
  return Path(current_version) / name_of(variant) / name_of(kind);
}

std::string stamp_record(const files::ContentStamp& identity) {
  return fmt::format("1:{}:{}:{}", identity.length, identity.modified.seconds,
                     identity.modified.nanos);
}

// It ends a line, which a record that a crash left empty or cut short does not.
std::string source_record(const files::ContentStamp& identity) {
  return stamp_record(identity) + '\n';
}

constexpr std::string_view wants_upgrade_word = "upgrade";
constexpr std::string_view final_word = "final";
constexpr std::string_view damaged_word = "damaged";

// The stamp that a source record's words name.
std::optional<files::ContentStamp> parse_stamp(std::string_view words) {
  const std::vector<std::string_view> fields = text::split(words, ':');
  if (fields.size() != 4 || fields[0] != "1") return std::nullopt;
  const auto length = text::parse_integer<std::uint64_t>(fields[1]);
  const auto seconds = text::parse_integer<std::int64_t>(fields[2]);
  const auto nanos = text::parse_integer<std::uint32_t>(fields[3]);
  if (!length || !seconds || !nanos || *nanos >= 1'000'000'000) return std::nullopt;
  return files::ContentStamp{*length, {*seconds, *nanos}};
}

// Its words, then the stamp of the original that it was learnt from.
std::string verdict_words(const PreviewVerdict& verdict) {
  return fmt::format("{}{} {}", verdict.wants_upgrade ? wants_upgrade_word : final_word,
                     verdict.damaged ? fmt::format(" {}", damaged_word) : "",
                     stamp_record(verdict.identity));
}

// Nothing for words that are not whole, whose stamp is then checked against the previews'.
std::optional<PreviewVerdict> parse_verdict(std::string_view record) {
  const std::vector<std::string_view> words = text::split(record, ' ');
  if (words.size() < 2 || words.size() > 3) return std::nullopt;
  if (words[0] != wants_upgrade_word && words[0] != final_word) return std::nullopt;
  if (words.size() == 3 && words[1] != damaged_word) return std::nullopt;
  const std::optional<files::ContentStamp> identity = parse_stamp(words.back());
  if (!identity) return std::nullopt;
  return PreviewVerdict{*identity, words[0] == wants_upgrade_word, words.size() == 3};
}

// A record of the sources or the verdicts of one photo holds a line for each catalog that keeps
// it: the catalog's name, a tab and the words. Copies of a library share their photos' uids, and
// the originals of a copy may carry other times, which would read as a change in the other. A line
// with no name was written before catalogs were told apart, and is the one that a store with no
// catalog writes.
class RecordLines {
 public:
  // A record that does not end a line was cut short by a crash, and holds nothing.
  static RecordLines read(const Path& path) {
    RecordLines record;
    const std::optional<std::string> kept = files::read_text(path).ok();
    if (!kept || !kept->ends_with('\n')) return record;
    for (const std::string_view line :
         text::split(std::string_view(*kept).substr(0, kept->size() - 1), '\n')) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string_view::npos) {
        record.lines_.emplace_back("", std::string(line));
      } else {
        record.lines_.emplace_back(std::string(line.substr(0, tab)),
                                   std::string(line.substr(tab + 1)));
      }
    }
    return record;
  }

  // The words of `catalog`'s line, which live as long as the record.
  const std::string* of(std::string_view catalog) const&& = delete;
  const std::string* of(std::string_view catalog) const& {
    const auto line = std::ranges::find(lines_, catalog, &Line::first);
    return line == lines_.end() ? nullptr : &line->second;
  }
  bool empty() const { return lines_.empty(); }
  // Every line's words, the catalog's own first where it has one.
  std::vector<std::string_view> words_for(std::string_view catalog) const&& = delete;
  std::vector<std::string_view> words_for(std::string_view catalog) const& {
    std::vector<std::string_view> found;
    if (const std::string* own = of(catalog)) found.push_back(*own);
    for (const auto& [name, words] : lines_) {
      if (name != catalog) found.push_back(words);
    }
    return found;
  }

  // The record with `catalog`'s line set to `words`, as text; the lines of the catalogs that set
  // theirs longest ago make room past a few.
  std::string with(std::string_view catalog, std::string_view words) const {
    std::vector<Line> lines = lines_;
    std::erase_if(lines, [&](const Line& line) { return line.first == catalog; });
    lines.emplace_back(std::string(catalog), std::string(words));
    constexpr std::size_t most_catalogs = 8;
    if (lines.size() > most_catalogs) lines.erase(lines.begin(), lines.end() - most_catalogs);
    std::string text;
    for (const auto& [name, line_words] : lines) {
      text += name.empty() ? fmt::format("{}\n", line_words)
                           : fmt::format("{}\t{}\n", name, line_words);
    }
    return text;
  }

 private:
  using Line = std::pair<std::string, std::string>;
  std::vector<Line> lines_;
};

// The original's stamp and the decoder, a line each, which why it failed follows on a line of its
// own.
std::string development_try(const files::ContentStamp& identity) {
  return fmt::format("{}{}\n", source_record(identity), raw_decoder_version());
}

std::string development_failure_record(const files::ContentStamp& identity,
                                       std::string_view diagnostic) {
  std::string why(diagnostic);
  std::ranges::replace(why, '\n', ' ');
  return fmt::format("{}{}\n", development_try(identity), why);
}

StoreResult<void> write_record(const Path& path, std::string_view uid, std::string_view record,
                               StagedFile::Durability durability) {
  const publish_gate::Publishing publishing;
  StagedFile staged = TRY(StagedFile::write(path, uid, record, durability));
  TRY(staged.publish());
  return {};
}

StoreResult<void> remove_record(const Path& path) {
  const std::optional<files::Dir> shard = TRY(if_found(files::Dir::open(path.parent_path())));
  if (shard) TRY(files::remove_child(*shard, path.filename().native()));
  return {};
}

}  // namespace

Path PreviewStore::backlog_path() const {
  return root_ / current_version / "upgrades.sqlite3";
}

StoreResult<Path> PreviewStore::path_for(const PreviewKey& key) const {
  return TRY(folder_for(key)) / file_name(key);
}

StoreResult<Path> PreviewStore::folder_for(const PreviewKey& key) const {
  if (!is_valid_key(key.uid)) return fail(StoreError::invalid_uid());
  return root_ / folder_of(key.variant, key.kind) / shard_of(key.uid);
}

StoreResult<Path> PreviewStore::failure_path(std::string_view uid) const {
  return record_path(failures_folder, uid);
}

StoreResult<Path> PreviewStore::development_failure_path(std::string_view uid) const {
  return record_path(development_failures_folder, uid);
}

StoreResult<Path> PreviewStore::source_path(std::string_view uid) const {
  return record_path(sources_folder, uid);
}

StoreResult<Path> PreviewStore::verdict_path(std::string_view uid) const {
  return record_path(verdicts_folder, uid);
}

StoreResult<Path> PreviewStore::record_path(std::string_view folder, std::string_view uid) const {
  if (!is_valid_key(uid)) return fail(StoreError::invalid_uid());
  return root_ / current_version / folder / shard_of(uid) / uid;
}

StoreResult<std::optional<Bytes>> PreviewStore::read(const PreviewKey& key) const {
  const std::optional<files::File> file = TRY(if_found(files::open_path(TRY(path_for(key)))));
  if (!file) return std::nullopt;
  return TRY(file->read_all());
}

bool PreviewStore::has(const PreviewKey& key) const {
  const StoreResult<Path> path = path_for(key);
  return path && files::stat_path(*path);
}

StoreResult<void> PreviewStore::write(const PreviewKey& key, ByteView jpeg,
                                      const CancellationToken& cancel) const {
  const Path path = TRY(path_for(key));
  const publish_gate::Publishing publishing;
  StagedFile staged = TRY(StagedFile::write(path, key.uid, jpeg));
  if (cancel.is_cancelled()) return fail(StoreError::cancelled());
  if (!is_wanted(key.uid)) return fail(StoreError::removed());
  TRY(staged.publish());

  // The photo may have gone between the question and the rename.
  if (is_wanted(key.uid)) return {};
  staged.withdraw();
  return fail(StoreError::removed());
}

StoreResult<void> PreviewStore::record_failed_source(std::string_view uid,
                                                     const files::ContentStamp& identity) const {
  return write_record(TRY(failure_path(uid)), uid, stamp_record(identity),
                      StagedFile::Durability::synced);
}

StoreResult<bool> PreviewStore::failed_source_matches(std::string_view uid,
                                                      const files::ContentStamp& identity) const {
  return files::read_text(TRY(failure_path(uid))).ok() == stamp_record(identity);
}

StoreResult<void> PreviewStore::clear_failed_source(std::string_view uid) const {
  return remove_record(TRY(failure_path(uid)));
}

StoreResult<void> PreviewStore::record_failed_development(std::string_view uid,
                                                          const files::ContentStamp& identity,
                                                          std::string_view diagnostic) const {
  // Unsynced: one that a crash lost or cut short costs one more try at developing the file.
  return write_record(TRY(development_failure_path(uid)), uid,
                      development_failure_record(identity, diagnostic),
                      StagedFile::Durability::unsynced);
}

std::optional<std::string> PreviewStore::failed_development(
    std::string_view uid, const files::ContentStamp& identity) const {
  const StoreResult<Path> path = development_failure_path(uid);
  if (!path) return std::nullopt;
  const std::optional<std::string> kept = files::read_text(*path).ok();
  const std::string same_try = development_try(identity);
  if (!kept || !kept->starts_with(same_try) || !kept->ends_with('\n')) return std::nullopt;
  std::string why = kept->substr(same_try.size(), kept->size() - same_try.size() - 1);
  // Cut short by a crash, or not a record at all.
  if (why.empty() || why.find('\n') != std::string::npos) return std::nullopt;
  return why;
}

bool PreviewStore::is_undevelopable(std::string_view uid) const {
  const StoreResult<Path> path = source_path(uid);
  if (!path) return false;
  const RecordLines record = RecordLines::read(*path);
  const std::vector<std::string_view> stamps = record.words_for(catalog_);
  const std::optional<files::ContentStamp> identity =
      stamps.empty() ? std::nullopt : parse_stamp(stamps.front());
  return identity && failed_development(uid, *identity);
}

StoreResult<void> PreviewStore::record_source(std::string_view uid,
                                              const files::ContentStamp& identity) const {
  const Path path = TRY(source_path(uid));
  const RecordLines record = RecordLines::read(path);
  const std::string stamp = stamp_record(identity);
  if (const std::string* own = record.of(catalog_); own && *own == stamp) return {};
  // Written beside each preview that is made, so it waits for no disk: one that a crash left short
  // is no stamp, and the previews are then taken as made from the original as it is.
  return write_record(path, uid, record.with(catalog_, stamp), StagedFile::Durability::unsynced);
}

StoreResult<bool> PreviewStore::source_changed(std::string_view uid,
                                               const files::ContentStamp& identity) const {
  // This catalog's own stamp tells a change. Another copy's original may differ in its times, and
  // in nothing else: where the catalog has no line of its own (one written before catalogs were
  // told apart, a catalog restored or moved, and so named anew), a length unlike every line's is.
  const RecordLines record = RecordLines::read(TRY(source_path(uid)));
  if (const std::string* own = record.of(catalog_)) return *own != stamp_record(identity);
  bool any = false;
  for (const std::string_view words : record.words_for(catalog_)) {
    const std::optional<files::ContentStamp> kept = parse_stamp(words);
    if (!kept) continue;
    if (kept->length == identity.length) return false;
    any = true;
  }
  return any;
}

StoreResult<bool> PreviewStore::source_is(std::string_view uid,
                                          const files::ContentStamp& identity) const {
  const RecordLines record = RecordLines::read(TRY(source_path(uid)));
  const std::string stamp = stamp_record(identity);
  if (const std::string* own = record.of(catalog_)) return *own == stamp;
  // Previews that another copy of the library made, of an original with the same stamp.
  const std::vector<std::string_view> stamps = record.words_for(catalog_);
  return std::ranges::find(stamps, std::string_view(stamp)) != stamps.end();
}

StoreResult<void> PreviewStore::record_looked_over(const LookedOver& looked_over) const {
  if (catalog_.empty() || !looked_over.previews) return {};
  const files::SourceIdentity& previews = *looked_over.previews;
  std::string record = fmt::format("2:{}\np{}:{}:{}\n", looked_over.through, previews.device,
                                   previews.node, previews.born.value_or(0));
  for (const std::int64_t id : looked_over.lacking) record += fmt::format("{}\n", id);
  for (const std::int64_t id : looked_over.out_of_reach) record += fmt::format("f{}\n", id);
  // One that a crash left short is none, and the next look is a whole one again.
  return write_record(TRY(record_path(looked_over_folder, catalog_)), catalog_, record + ".\n",
                      StagedFile::Durability::unsynced);
}

std::optional<LookedOver> PreviewStore::looked_over() const {
  if (catalog_.empty()) return std::nullopt;
  const StoreResult<Path> path = record_path(looked_over_folder, catalog_);
  const std::optional<std::string> kept = path ? files::read_text(*path).ok() : std::nullopt;
  // A record from before the previews' identity was kept says nothing of them either.
  if (!kept || !kept->ends_with("\n.\n") || !kept->starts_with("2:")) return std::nullopt;
  const std::vector<std::string_view> lines =
      text::split(std::string_view(*kept).substr(2, kept->size() - 5), '\n');
  if (lines.size() < 2 || !lines[1].starts_with('p')) return std::nullopt;
  const std::vector<std::string_view> identity = text::split(lines[1].substr(1), ':');
  if (identity.size() != 3) return std::nullopt;
  const auto device = text::parse_integer<std::uint64_t>(identity[0]);
  const auto node = text::parse_integer<std::uint64_t>(identity[1]);
  const auto born = text::parse_integer<std::int64_t>(identity[2]);
  if (!device || !node || !born) return std::nullopt;
  LookedOver found;
  found.previews = files::SourceIdentity{
      .device = *device, .node = *node, .born = *born == 0 ? std::nullopt : born};
  for (std::size_t line = 0; line < lines.size(); ++line) {
    if (line == 1) continue;
    const bool is_folder = line > 0 && lines[line].starts_with('f');
    const auto number = text::parse_integer<std::int64_t>(lines[line].substr(is_folder ? 1 : 0));
    if (!number) return std::nullopt;
    if (line == 0) {
      found.through = *number;
    } else {
      (is_folder ? found.out_of_reach : found.lacking).push_back(*number);
    }
  }
  // A folder that was removed and made again may have the same inode number, never the same time
  // of its making.
  const std::optional<files::Dir> now =
      files::Dir::open(root_ / folder_of(PreviewVariant::jpeg, PreviewKind::full).parent_path())
          .ok();
  const std::optional<files::SourceIdentity> previews_now =
      now ? files::SourceIdentity::of_dir(*now, files::MountTable{}).ok() : std::nullopt;
  if (!previews_now || *previews_now != *found.previews) return std::nullopt;
  return found;
}

std::optional<files::SourceIdentity> PreviewStore::previews_identity() const {
  // Without the volume's id, which a look at the mount table would add: the store stays where it
  // is, and a device numbered anew costs only one whole look.
  const std::optional<files::Dir> folder =
      files::Dir::create_all(root_ /
                             folder_of(PreviewVariant::jpeg, PreviewKind::full).parent_path())
          .ok();
  if (!folder) return std::nullopt;
  return files::SourceIdentity::of_dir(*folder, files::MountTable{}).ok();
}

StoreResult<void> PreviewStore::forget_other_looks() const {
  const std::optional<files::Dir> looks =
      TRY(if_found(files::Dir::open(root_ / current_version / looked_over_folder)));
  if (!looks) return {};
  for (const files::DirEntry& shard : TRY(looks->list())) {
    if (shard.kind != files::FileKind::directory) continue;
    const std::optional<files::Dir> records = TRY(if_found(looks->open_dir(shard.name)));
    if (!records) continue;
    for (const files::DirEntry& record : TRY(records->list())) {
      // Temporary files are left to their writers.
      if (record.name == catalog_ || !is_valid_key(record.name)) continue;
      TRY(files::remove_child(*records, record.name));
    }
  }
  return {};
}

StoreResult<void> PreviewStore::record_verdict(std::string_view uid,
                                               const PreviewVerdict& verdict) const {
  const Path path = TRY(verdict_path(uid));
  // Unsynced as the stamp is, and for the same reason: one that a crash left short is none.
  return write_record(path, uid, RecordLines::read(path).with(catalog_, verdict_words(verdict)),
                      StagedFile::Durability::unsynced);
}

std::optional<PreviewVerdict> PreviewStore::verdict(std::string_view uid) const {
  const StoreResult<Path> path = verdict_path(uid);
  if (!path) return std::nullopt;
  // A verdict on another state of the original than the one the previews were made from says
  // nothing of these previews.
  const RecordLines record = RecordLines::read(*path);
  for (const std::string_view words : record.words_for(catalog_)) {
    const std::optional<PreviewVerdict> verdict = parse_verdict(words);
    if (verdict && source_is(uid, verdict->identity).value_or(false)) return verdict;
  }
  return std::nullopt;
}

// A photo of a catalog that is no longer open keeps its previews and its stamp for that catalog's
// next look, and the open one, which may hold a photo of the same uid, is told nothing.
StoreResult<void> PreviewStore::forget_changed_source(std::string_view uid) const {
  if (!serves_open_catalog()) return fail(StoreError::cancelled());
  TRY(remove_photo(uid));
  if (on_source_changed_) on_source_changed_(uid);
  return {};
}

StoreResult<void> PreviewStore::remove_photo(std::string_view uid) const {
  std::optional<StoreError> first_failure;
  const auto note = [&](const StoreResult<void>& removed) {
    if (!removed && !first_failure) first_failure = removed.error();
  };
  for (const PreviewVariant variant : all_values<PreviewVariant>()) {
    for (const PreviewKind kind : all_values<PreviewKind>()) {
      note([&]() -> StoreResult<void> {
        const PreviewKey key{std::string(uid), kind, variant};
        const std::optional<files::Dir> shard =
            TRY(if_found(files::Dir::open(TRY(folder_for(key)))));
        if (shard) TRY(files::remove_child(*shard, file_name(key)));
        return {};
      }());
    }
  }
  note(clear_failed_source(uid));
  note([&]() -> StoreResult<void> { return remove_record(TRY(development_failure_path(uid))); }());
  note([&]() -> StoreResult<void> { return remove_record(TRY(source_path(uid))); }());
  note([&]() -> StoreResult<void> { return remove_record(TRY(verdict_path(uid))); }());
  // The other catalogs' looks only spare them a look at the photo, which they have again once it
  // is asked for: a failure to forget them fails neither the removal nor what follows it.
  if (const StoreResult<void> forgot = forget_other_looks(); !forgot) {
    log_line("previews removed, but another catalog's records may still claim them: {}",
             forgot.error().diagnostic);
  }
  if (first_failure) return fail(*first_failure);
  return {};
}

StoreResult<std::size_t> PreviewStore::remove_stale_temps(files::FileTime cut_off) const {
  std::vector<Path> folders{
      Path(current_version) / failures_folder, Path(current_version) / development_failures_folder,
      Path(current_version) / sources_folder, Path(current_version) / verdicts_folder,
      Path(current_version) / looked_over_folder};
  for (const PreviewVariant variant : all_values<PreviewVariant>()) {
    for (const PreviewKind kind : all_values<PreviewKind>()) {
      folders.push_back(folder_of(variant, kind));
    }
  }
  return TRY(sweep_stale_temps(root_, folders, cut_off));
}

StoreResult<void> PreviewStore::remove_previous_version_batched(
    const CancellationToken& cancel) const {
  TRY(remove_folder_gently(root_, previous_version, cancel));
  return {};
}

}  // namespace vorlen::preview
