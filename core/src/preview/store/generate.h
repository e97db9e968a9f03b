#pragma once

#include "preview/extract.h"
#include "preview/store/preview_store.h"

// Makes one preview, keeps it in the store and answers its bytes.
namespace vorlen::preview {

// Whether the user is waiting for it, which decides the pool that its permit comes from.
enum class Urgency { visible, background };

// Where the `VisiblePermit` of a quick preview comes from: waited for by the making itself, or held
// already by its caller, who took it before the making began on the original's drive.
enum class Admission { take_permit, permit_held };

// For a preview that the user is waiting for, from the original at `relative_path`.
StoreResult<Bytes> generate_pinned(const PreviewStore& store, const PreviewKey& key,
                                   const files::Dir& root, std::string_view relative_path,
                                   Admission admission = Admission::take_permit);

// The quick variant, from an original that is open already.
StoreResult<Bytes> generate_from_pinned_with_cancel(const PreviewStore& store, std::string_view uid,
                                                    PreviewKind kind,
                                                    const files::PinnedSource& original,
                                                    const CancellationToken& cancel,
                                                    Urgency urgency);

// A thumb from the stored full preview, without touching the original; nothing if there is none.
StoreResult<std::optional<Bytes>> derive_thumb_from_full_variant(const PreviewStore& store,
                                                                 std::string_view uid,
                                                                 PreviewVariant variant);

// The same for someone who is waiting to see it, to whom a store that cannot keep it (full or
// refused) does not make the thumb any less good.
struct DerivedThumb {
  Bytes jpeg;
  StoreResult<void> kept;
};
StoreResult<std::optional<DerivedThumb>> derive_thumb_to_show(const PreviewStore& store,
                                                              std::string_view uid,
                                                              PreviewVariant variant);

// Develops a RAW's sensor data into its full preview, unless this very original could not be
// developed before: a failure that another try would meet again is kept, and answered at once
// until the original changes.
PreviewResult<Preview> develop_once(const PreviewStore& store, std::string_view uid,
                                    const files::PinnedSource& original,
                                    const files::ContentStamp& identity,
                                    const CancellationToken& cancel);

// Keeps a full preview that was developed from sensor data, and sees to it that it has a thumb.
StoreResult<void> keep_raw_variant(const PreviewStore& store, std::string_view uid, ByteView full,
                                   const CancellationToken& cancel = {});

}  // namespace vorlen::preview
