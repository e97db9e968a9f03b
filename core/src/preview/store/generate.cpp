/*
 * Makes previews from an original or from a stored full preview, and writes them to the store.
 * `generate_pinned` and `generate_from_pinned_with_cancel` both pass through `made_from`, which
 * drops the previews of a changed original first and records the new stamp last. Between the two,
 * a quick preview is extracted under a permit, and a raw one is developed through `develop_once`.
 * The upgrade run calls the functions for raw previews directly and does its own check for a
 * changed original.
 */
#include "preview/store/generate.h"

#include "preview/cache_layout.h"
#include "preview/extract.h"
#include "preview/gates/worker_permit.h"

namespace vorlen::preview {
namespace {

// `key` may name either kind, as only its uid and variant are used. A thumb that cannot be written
// fails the whole call, even though its bytes were made.
StoreResult<Bytes> keep_thumb_of(const PreviewStore& store, const PreviewKey& key, ByteView full) {
  Bytes thumb = TRY(thumb_of(full));
  TRY(store.write(key.as(PreviewKind::thumb), thumb));
  return thumb;
}

StoreResult<Bytes> generate_raw_variant(const PreviewStore& store, const PreviewKey& key,
                                        const files::PinnedSource& original,
                                        const files::ContentStamp& identity) {
  // The cheap way first: a stored full preview gives the thumb without another development. It
  // cannot be of an older original, because `made_from` has dropped those before this runs.
  if (key.kind == PreviewKind::thumb) {
    std::optional<Bytes> thumb = TRY(derive_thumb_from_full_variant(store, key.uid, key.variant));
    if (thumb) return std::move(*thumb);
  }
  // The empty token means that the caller has no way to stop this development.
  Preview full = TRY(develop_once(store, key.uid, original, identity, {}));
  // The full preview is kept as well, so that the next request for a thumb can be derived from it.
  // `keep_raw_variant` would not do here: it leaves an existing thumb alone and does not answer
  // the thumb's bytes.
  if (key.kind == PreviewKind::thumb) {
    TRY(store.write(key.as(PreviewKind::full), full.jpeg));
    return keep_thumb_of(store, key, full.jpeg);
  }
  TRY(keep_raw_variant(store, key.uid, full.jpeg));
  return std::move(full.jpeg);
}

// The permit of a caller who holds one already.
struct PermitHeld {
  // Answers a value whatever the token says, so the check for a missing permit never refuses such
  // a caller.
  static std::optional<PermitHeld> acquire_cancel(const CancellationToken& /*cancel*/) {
    return PermitHeld();
  }
};

// `Permit` decides which pool is waited on, if any. The permit is a local of this function, so it
// is held through the extraction and the write.
template <class Permit>
StoreResult<Bytes> generate_quick_variant(const PreviewStore& store, const PreviewKey& key,
                                          const files::PinnedSource& original,
                                          const files::ContentStamp& identity,
                                          const CancellationToken& cancel) {
  const std::optional<Permit> permit = Permit::acquire_cancel(cancel);
  if (!permit) return fail(StoreError::cancelled());
  // `generate_pinned` has checked this already, but `generate_from_pinned_with_cancel` has not.
  if (!is_valid_key(key.uid)) return fail(StoreError::invalid_uid());
  const std::uint32_t long_edge = key.kind == PreviewKind::full ? full_long_edge : thumb_long_edge;
  Preview preview = TRY(extract_preview(original, long_edge, cancel));
  // Before it is written, so that whoever is shown the preview finds the photo marked.
  if (preview.damaged) store.note_partly_read(key.uid);
  TRY(store.write(key, preview.jpeg, cancel));
  // Only a full preview's size tells whether it wants an upgrade. One that is not kept costs the
  // first pass a read of the original, which is no reason to refuse the preview to whoever waits.
  if (key.kind == PreviewKind::full) {
    (void)store.record_verdict(key.uid, {identity, preview.needs_upgrade, preview.damaged});
  }
  return std::move(preview.jpeg);
}

// Makes one of the photo's previews with `make`, given the original's stamp, and keeps that stamp.
template <class Make>
StoreResult<Bytes> made_from(const PreviewStore& store, std::string_view uid,
                             const files::PinnedSource& original, Make make) {
  // The stamp is read before the making. If the original changes meanwhile, the older stamp is the
  // one recorded, and a later comparison can still see the difference.
  const files::ContentStamp identity = TRY(original.identity());
  // The photo's other previews show the original as it was: none of them may stay beside this one.
  if (TRY(store.source_changed(uid, identity))) TRY(store.forget_changed_source(uid));
  Bytes made = TRY(make(identity));
  // Reached only when `make` succeeded, so a failed making records no stamp.
  TRY(store.record_source(uid, identity));
  return made;
}

}  // namespace

StoreResult<Bytes> generate_pinned(const PreviewStore& store, const PreviewKey& key,
                                   const files::Dir& root, std::string_view relative_path,
                                   Admission admission) {
  if (!is_valid_key(key.uid)) return fail(StoreError::invalid_uid());
  const files::PinnedSource original = TRY(files::PinnedSource::pin(root, relative_path));
  return made_from(store, key.uid, original, [&](const files::ContentStamp& identity) {
    // `admission` plays no part for the raw variant, which takes no permit here.
    if (key.variant == PreviewVariant::raw) {
      return generate_raw_variant(store, key, original, identity);
    }
    return admission == Admission::permit_held
               ? generate_quick_variant<PermitHeld>(store, key, original, identity, {})
               : generate_quick_variant<VisiblePermit>(store, key, original, identity, {});
  });
}

StoreResult<Bytes> generate_from_pinned_with_cancel(const PreviewStore& store, std::string_view uid,
                                                    PreviewKind kind,
                                                    const files::PinnedSource& original,
                                                    const CancellationToken& cancel,
                                                    Urgency urgency) {
  const PreviewKey key{std::string(uid), kind};
  // The same token covers the wait for the permit, the extraction and the write.
  return made_from(store, uid, original, [&](const files::ContentStamp& identity) {
    return urgency == Urgency::visible
               ? generate_quick_variant<VisiblePermit>(store, key, original, identity, cancel)
               : generate_quick_variant<WorkerPermit>(store, key, original, identity, cancel);
  });
}

StoreResult<std::optional<Bytes>> derive_thumb_from_full_variant(const PreviewStore& store,
                                                                 std::string_view uid,
                                                                 PreviewVariant variant) {
  std::optional<DerivedThumb> derived = TRY(derive_thumb_to_show(store, uid, variant));
  if (!derived) return std::nullopt;
  // Here a thumb that could not be kept is an error. The upgrade run relies on it: it takes an
  // answer with a value to mean that the store now has the thumb.
  TRY(std::move(derived->kept));
  return std::move(derived->jpeg);
}

StoreResult<std::optional<DerivedThumb>> derive_thumb_to_show(const PreviewStore& store,
                                                              std::string_view uid,
                                                              PreviewVariant variant) {
  const PreviewKey key{std::string(uid), PreviewKind::full, variant};
  const std::optional<Bytes> full = TRY(store.read(key));
  if (!full) return std::nullopt;
  Bytes thumb = TRY(thumb_of(*full));
  // Not wrapped in TRY: a failed write travels in `kept` beside the good bytes, and the caller
  // decides whether it matters.
  StoreResult<void> kept = store.write(key.as(PreviewKind::thumb), thumb);
  return DerivedThumb{std::move(thumb), std::move(kept)};
}

PreviewResult<Preview> develop_once(const PreviewStore& store, std::string_view uid,
                                    const files::PinnedSource& original,
                                    const files::ContentStamp& identity,
                                    const CancellationToken& cancel) {
  // The text kept is the diagnostic of the earlier failure, recorded below, so a repeated request
  // reports the same reason without reading the original.
  if (std::optional<std::string> why = store.failed_development(uid, identity)) {
    return fail(PreviewError::undevelopable(std::move(*why)));
  }
  PreviewResult<Preview> developed = extract_full_preview(original, cancel);
  // A failure that is not permanent leaves no record, and the next call develops again.
  if (!developed && developed.error().is_permanent()) {
    // One that is not kept costs the next try a read of the original, which is no reason to hide
    // why this one failed.
    (void)store.record_failed_development(uid, identity, developed.error().diagnostic);
  }
  return developed;
}

StoreResult<void> keep_raw_variant(const PreviewStore& store, std::string_view uid, ByteView full,
                                   const CancellationToken& cancel) {
  const PreviewKey key{std::string(uid), PreviewKind::full, PreviewVariant::raw};
  // The full preview goes first: if the thumb then fails, it can still be derived later from the
  // stored full one. The thumb's own write gets no token, so a cancellation after this line does
  // not stop it.
  TRY(store.write(key, full, cancel));
  if (!TRY(store.read(key.as(PreviewKind::thumb)))) TRY(keep_thumb_of(store, key, full));
  return {};
}

}  // namespace vorlen::preview
