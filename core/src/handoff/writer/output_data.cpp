/*
 * Produces the contents of one output and hands them out in pieces. OutputData::of chooses by the
 * output's kind: a rendition is rendered, a sidecar or a copy with embedded XMP is built in
 * memory, and a plain copy only pins its original. Then read() walks from the start to the end by
 * one offset, over the bytes in memory or the pinned file, so an object serves a single pass.
 */
#include "handoff/writer/output_data.h"

#include "handoff/metadata/xml_outline.h"
#include "handoff/plan/own_orientation.h"
#include "handoff/rendition/render.h"

namespace vorlen::handoff {
namespace {

using files::LibraryRoots;

constexpr std::uint64_t max_xmp_bytes = 1 << 20;

// A generated packet comes before a source sidecar. One that is too long is an error and does not
// fall back to the sidecar.
WriterResult<Bytes> xmp_of(const WriterOutput& output, const LibraryRoots& roots) {
  if (output.generated_xmp && output.generated_xmp->size() <= max_xmp_bytes) {
    return ByteView(*output.generated_xmp).to_bytes();
  }
  if (output.generated_xmp || !output.source_xmp) return fail(WriterFault::invalid_manifest);
  Bytes packet = TRY(output.source_xmp->read(roots, max_xmp_bytes));
  // The sidecar is the user's own file, so its XML is checked before use. The packet itself is
  // passed on unaltered.
  if (!xml::outline(ByteView(packet).text())) return fail(WriterFault::invalid_source_xmp);
  return packet;
}

WriterResult<Bytes> sidecar_of(const WriterOutput& output, const LibraryRoots& roots) {
  if (output.source) TRY(output.source->pin(roots));  // It must still describe that original.
  return xmp_of(output, roots);
}

// A packet made here states the whole orientation of a photo that was turned, as the file's own
// word turned by the user's; the copy's first directory must not say otherwise.
WriterResult<preview::Orientation> stated_orientation(const WriterOutput& output,
                                                      const LibraryRoots& roots,
                                                      ByteView original) {
  // Orientation::unknown stands for a photo that was not turned, or for a packet that was not made
  // here.
  if (!output.generated_xmp || !output.rotation) return preview::Orientation::unknown;
  // Relies on copy_with_xmp having checked that source and source_kind are set.
  const files::PinnedSource file = TRY(output.source->pin(roots));
  const preview::Orientation own =
      TRY(own_orientation(file, original.size(), *output.source_kind, original));
  return turned(own, *output.rotation).value_or(own);
}

WriterResult<Bytes> copy_with_xmp(const WriterOutput& output, const LibraryRoots& roots) {
  if (!output.source || !output.source_kind) return fail(WriterFault::invalid_manifest);
  const Bytes original = TRY(output.source->read(roots));
  const preview::Orientation orientation = TRY(stated_orientation(output, roots, original));
  return TRY(embed_xmp(*output.source_kind, original, TRY(xmp_of(output, roots)), orientation));
}

WriterResult<Rendered> rendition_of(const WriterOutput& output, const LibraryRoots& roots) {
  if (!output.source || !output.source_kind || !output.preset)
    return fail(WriterFault::invalid_manifest);
  const files::PinnedSource file = TRY(output.source->pin(roots));
  Rendered rendered = TRY(render(file, *output.source_kind, output.preset->recipe,
                                 output.preset->saved_crop, output.rotation.value_or(0)));
  // Rendering reads the file after it was pinned, so the file is checked again and the picture is
  // dropped if the original changed meanwhile.
  TRY(output.source->check(file));
  return rendered;
}

WriterResult<Bytes> output_bytes(const WriterOutput& output, const LibraryRoots& roots) {
  if (output.plan.kind == OutputKind::copy_with_embedded_xmp) return copy_with_xmp(output, roots);
  return sidecar_of(output, roots);
}

}  // namespace

WriterResult<OutputData> OutputData::of(const WriterOutput& output, const LibraryRoots& roots) {
  OutputData data;
  if (output.plan.kind == OutputKind::rendition) {
    Rendered rendered = TRY(rendition_of(output, roots));
    data.bytes_ = std::move(rendered.jpeg);
    data.partly_read_ = rendered.partly_read;
    return data;
  }
  if (output.plan.kind != OutputKind::copy) {
    data.bytes_ = TRY(output_bytes(output, roots));
    return data;
  }
  if (!output.source) return fail(WriterFault::invalid_manifest);
  // The stream keeps its own planned source beside the pinned file, because read() needs both for
  // the last check.
  data.stream_.emplace(*output.source, TRY(output.source->pin(roots)));
  // For a stream, size() is the length stamped at planning, so a file over the limit is refused
  // before any of it is read.
  if (data.size() > files::max_source_bytes) {
    return fail(files::SourceGuardError{.kind = files::SourceGuardError::Kind::too_large,
                                        .bytes = data.size(),
                                        .max = files::max_source_bytes});
  }
  return data;
}

std::optional<files::FileTime> OutputData::modified() const {
  if (!stream_) return std::nullopt;
  return files::FileTime{stream_->planned.stamp.modified_seconds,
                         stream_->planned.stamp.modified_nanos};
}

IoResult<ByteView> OutputData::read(std::span<std::uint8_t> buffer) {
  // Ten bytes read through a buffer of four come as 4, 4 and 2, and then as an empty piece. An
  // empty buffer also gives length 0, which looks like the end, so callers must pass one with
  // room.
  const std::uint64_t length = std::min<std::uint64_t>(buffer.size(), size() - offset_);
  const std::uint64_t offset = std::exchange(offset_, offset_ + length);
  // This view points into bytes_ and not into the buffer, so it must not outlive the object.
  if (!stream_) return ByteView(bytes_).after(offset).first(length);

  TRY(stream_->file.file().read_exact_at(offset, buffer.first(length)));
  // A caller has to read on until the empty piece, or a streamed original never gets this check.
  // The error is turned into an IoError that keeps only the message.
  if (length == 0) {
    TRY(stream_->planned.check(stream_->file).map_error([](const WriterError& error) {
      return IoError{IoErrorKind::other, error.message()};
    }));
  }
  return buffer.first(length);
}

}  // namespace vorlen::handoff
