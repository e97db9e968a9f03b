#include "import/copy/batch.h"

#include <algorithm>

#include "files/names.h"
#include "import/copy/copier.h"
#include "import/copy/transfer.h"

namespace vorlen::import::copy {
namespace {

using ledger::Rows;

// For the steps where no single file can be blamed, and guessing could lose one.
Stop as_stop(Fault fault) {
  if (auto* stop = std::get_if<Stop>(&fault)) return std::move(*stop);
  return ImportError("copy_aborted", "a copied file could not be examined");
}

bool forbids_publishing(const Stop& stop) {
  const auto* pause = std::get_if<PauseReason>(&stop);
  return std::holds_alternative<ImportError>(stop) ||
         (pause != nullptr &&
          (*pause == PauseReason::destination_gone || *pause == PauseReason::destination_changed));
}

class BatchRun {
 public:
  BatchRun(Shared& shared, const Filing& filing, Backup* backup)
      : shared_(shared),
        filing_(filing),
        library_(shared.library),
        copier_(shared, filing, backup, verified_) {}

  Step<> run(Rows batch) {
    TRY(library_.guard());
    for (FileRow& row : batch) TRY(recover(std::move(row)));

    const Step<> copied = copy_all();
    const Step<> intended = !copied && forbids_publishing(copied.error()) ? copied : intend();
    if (!intended) {
      for (FileRow& row : verified_) (void)shared_.finish_row(row, FileState::planned);
      return intended;
    }
    for (FileRow& row : resumed_) TRY(publish_one(row));
    for (FileRow& row : verified_) TRY(publish_one(row));
    TRY(make_durable());
    return copied;
  }

 private:
  // Recovery

  Step<> recover(FileRow row) {
    if (row.state == FileState::publishing && row.final_rel && row.expected_hash) {
      if (!files::split(*row.final_rel)) {
        return fail(ImportError::invalid_request("the ledger holds a bad path"));
      }
      if (TRY(holds_copy(*row.final_rel, row))) return take_up_found(row);
      if (row.temp.rel && !library_.is_temp_name(*row.temp.rel)) {
        TRY(forget_temp(row));
      } else if (is_own_temp(row.temp) && TRY(holds_copy(*row.temp.rel, row))) {
        resumed_.push_back(std::move(row));
        return {};
      }
    }
    if (!TRY(shared_.drop_temp(row))) return {};
    if (row.state != FileState::planned) TRY(shared_.call(ledger::reset, row.id));
    to_copy_.push_back(std::move(row));
    return {};
  }

  // Only a file that is not there counts as missing; one that cannot be read stops the run.
  Step<bool> holds_copy(std::string_view rel, const FileRow& row) {
    const auto entry = TRY(library_.judge(if_found(library_.root().stat(rel))).map_error(as_stop));
    if (!entry || !entry->is_file() || entry->size != row.src.size) return false;
    IoResult<files::Readback> read = shared_.read_back(library_.root(), rel);
    if (!read) TRY(shared_.check_cancel());
    return row.has_content(TRY(library_.judge(std::move(read)).map_error(as_stop)).digest);
  }

  bool is_own_temp(const ledger::TempRecord& temp) const {
    if (!temp.rel) return false;
    const IoResult<files::Metadata> entry = library_.root().stat(*temp.rel);
    return entry && entry->id == temp.identity();
  }

  // A file of another job, or of nobody, whatever the ledger says: it is neither used nor
  // touched, and it is that job's to report.
  Step<> forget_temp(FileRow& row) {
    row.temp = {};
    return shared_.call(ledger::set_temp, row.id, row.temp);
  }

  // An earlier run renamed the file and stopped before it was marked. The copy is there, so a
  // temporary file left beside it that cannot be removed is only reported.
  Step<> take_up_found(FileRow& row) {
    (void)TRY(shared_.drop_temp(row));
    return claim(row);
  }

  Step<> adopt(FileRow& row) {
    if (!TRY(shared_.drop_temp(row))) return {};
    return claim(row);
  }

  // The row's content stands under its final name already. Unless another row of the job has
  // that file, it is this row's to make durable and to catalogue.
  Step<> claim(FileRow& row) {
    if (std::ranges::count(in_place_, row.final_rel, &FileRow::final_rel) > 0 ||
        TRY(shared_.call(ledger::is_name_claimed, shared_.job, row))) {
      return shared_.call(ledger::mark_duplicate, row);
    }
    in_place_.push_back(row);
    return {};
  }

  // Copying and publishing

  Step<> copy_all() {
    for (std::size_t i = 0; i < to_copy_.size(); ++i) {
      const FileRow* next = i + 1 < to_copy_.size() ? &to_copy_[i + 1] : nullptr;
      TRY(copier_.copy(to_copy_[i], next));
    }
    return copier_.finish();
  }

  Step<> intend() {
    TRY(library_.guard());
    return verified_.empty() ? Step<>() : record_intent(verified_);
  }

  Step<> record_intent(std::span<const FileRow> rows) {
    return shared_.call(ledger::record_intent, rows, library_.is_network());
  }

  Step<> publish_one(FileRow& row) {
    const bool accepts_twin = row.src.kind != FileKind::sidecar &&
                              shared_.plan.settings.layout.collision == NameCollision::keep_both &&
                              !TRY(shared_.call(ledger::has_sidecar, shared_.job, row));
    const auto record_name = [&](const std::string& rel) {
      row.final_rel = rel;
      return record_intent({&row, 1});
    };
    Placing placing{*row.temp.rel, row.intended_rel.value_or(*row.final_rel), *row.final_rel,
                    accepts_twin, record_name};
    if (row.src.kind == FileKind::photo) TRY(follow_frame(row, placing));
    const FileStep<Placed> placed = place(shared_, library_, row, placing);
    if (!placed) return settle_fault(shared_, row, placed.error());
    row.final_rel = placed->rel;
    if (placed->is_twin) return join_twin(row);
    in_place_.push_back(row);
    return {};
  }

  // A frame's RAW and JPEG take one suffix, so that they still pair: the first of them to be placed
  // takes a number under which its partners' names are free as well, and the others follow it.
  Step<> follow_frame(const FileRow& row, Placing& placing) {
    for (const FileRow& other :
         TRY(shared_.call(ledger::load_frame, shared_.job, row.src.photo_seq))) {
      if (other.seq == row.seq) continue;
      if (const std::optional<std::string> placed_as = placed_name(other)) {
        const std::string& intended = other.intended_rel.value_or(*placed_as);
        const std::uint32_t number =
            *placed_as == intended ? 1 : files::suffix_number(files::name_of(*placed_as));
        if (number > 1 && placing.wanted_rel == placing.intended_rel) {
          placing.wanted_rel =
              files::join(files::dir_of(placing.intended_rel),
                          files::with_suffix(files::name_of(placing.intended_rel), number));
        }
      } else if (const FileStep<std::string> intended =
                     other.intended_rel ? *other.intended_rel : filing_.intended_rel(other)) {
        placing.companions.push_back(*intended);
      }
    }
    return {};
  }

  // The name under which a row of the job stands in the library, if it does.
  std::optional<std::string> placed_name(const FileRow& other) const {
    const auto here = std::ranges::find(in_place_, other.seq, &FileRow::seq);
    if (here != in_place_.end()) return here->final_rel;
    const bool is_placed = other.state == FileState::published ||
                           other.state == FileState::catalogued ||
                           other.state == FileState::recorded || other.state == FileState::unsafe;
    return is_placed ? other.final_rel : std::nullopt;
  }

  // An identical file that the catalog does not know is no duplicate: it has to be catalogued.
  Step<> join_twin(FileRow& row) {
    row.duplicate_image_id =
        TRY(shared_.db([&](Connection& db) { return shared_.image_of(db, row); }));
    if (!row.duplicate_image_id) return adopt(row);
    return TRY(shared_.drop_temp(row)) ? shared_.call(ledger::mark_duplicate, row) : Step<>();
  }

  // Durability

  Step<> make_durable() {
    std::map<std::string_view, bool> durable_folders;
    for (FileRow& row : in_place_) {
      const auto [folder, is_new] = durable_folders.try_emplace(files::dir_of(*row.final_rel));
      if (is_new) folder->second = TRY(flush_folder_of(*row.final_rel));
      row.state = folder->second ? FileState::published : FileState::unsafe;
    }
    return shared_.call(ledger::mark_published, in_place_, library_.is_network());
  }

  Step<bool> flush_folder_of(std::string_view rel) {
    const std::shared_ptr<const Chain> chain = TRY(library_.chain_of(rel).map_error(as_stop));
    const bool is_flushed = chain->flush() || library_.is_network();
    const FileStep<> flushed = is_flushed ? FileStep<>() : library_.judge(chain->flush());
    if (!flushed && std::holds_alternative<Stop>(flushed.error())) {
      return fail(std::get<Stop>(flushed.error()));
    }
    if (!chain->is_intact()) return fail(PauseReason::destination_changed);
    return flushed.has_value();
  }

  Shared& shared_;
  const Filing& filing_;
  Target& library_;
  Rows to_copy_;
  Rows resumed_;   // Verified by an earlier run, with their intent recorded.
  Rows verified_;  // By this one.
  Rows in_place_;  // Under their final names, in folders that are not flushed yet.
  Copier copier_;  // Last, so that a proof under way ends before the rows it proves go.
};

}  // namespace

Step<> process_batch(Shared& shared, const Filing& filing, Backup* backup, Rows batch) {
  return BatchRun(shared, filing, backup).run(std::move(batch));
}

}  // namespace vorlen::import::copy
