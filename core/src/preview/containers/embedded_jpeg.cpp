/*
 * Finds embedded JPEGs in two stages. Lookup recognises the container from its first bytes and
 * gathers spans that its directories or boxes point to, under one shared read budget. locate then
 * measures each span in the file itself, drops what has no usable frame header and ranks the rest
 * by long edge. read_candidate loads a chosen span and checks that it is whole, and embedded_jpeg
 * does so for the top one.
 */
#include "preview/containers/embedded_jpeg.h"

#include <algorithm>

#include "preview/containers/bmff.h"
#include "preview/containers/jpeg_segments.h"
#include "preview/containers/raf.h"
#include "preview/containers/tiff.h"

namespace vorlen::preview {
namespace {

constexpr std::uint64_t directory_budget = 1 << 20;
// Must reach past byte 92, where the last field that raf::jpeg_span reads ends.
constexpr std::uint64_t signature_bytes = 128;
constexpr std::size_t max_candidates = 64;
constexpr std::uint64_t min_candidate_bytes = 4;
constexpr std::uint64_t max_candidate_bytes = 128 << 20;
constexpr std::size_t max_directories = 32;
constexpr std::size_t max_boxes = 512;
constexpr int max_box_depth = 4;
constexpr std::uint64_t box_scan_bytes = 64;
constexpr std::uint64_t measure_bytes = 256 << 10;
constexpr std::size_t max_answers = 4;

// One search through a file's directories for the places where a JPEG may be.
class Lookup {
 public:
  explicit Lookup(ByteSource& file) : source_(file, directory_budget) {}

  // Callable only on a temporary or moved object, since it gives away the list that it has
  // gathered.
  std::vector<Span> candidates() && {
    const Bytes head = source_.head(signature_bytes).value_or(Bytes());
    if (const std::optional<tiff::Header> header = tiff::parse_header(head)) {
      search_tiff(*header);
    } else if (const std::optional<Span> span = raf::jpeg_span(head)) {
      add(*span);
    } else if (const std::optional<bmff::Range> boxes = bmff::cr3_boxes(source_)) {
      search_cr3(*boxes);
    }
    return std::move(found_);
  }

 private:
  void add(Span span) {
    const bool plausible = span.len >= min_candidate_bytes && span.len <= max_candidate_bytes;
    // Checking against the file's size costs no budget. Once 64 spans are held, later ones are
    // dropped silently.
    if (plausible && source_.holds(span) && found_.size() < max_candidates) found_.push_back(span);
  }

  void search_tiff(const tiff::Header& header) {
    for (const tiff::Directory& directory :
         tiff::read_directories(source_, header, max_directories)) {
      add_pictures_of(directory);
    }
  }

  // Offset and length are separate entries, so they are collected over the whole directory before
  // being judged. An offset without a length keeps length 0, which add turns down as too short.
  void add_pictures_of(const tiff::Directory& directory) {
    Span jpeg;
    Span strip;
    Span panasonic;
    for (const tiff::Entry& entry : directory.entries) {
      // With several strips the value need not be the offset or length of a picture, as it can
      // point to a list of them.
      const bool single = entry.count == 1;
      if (entry.tag == tiff::tag::jpeg_offset) jpeg.offset = entry.value;
      if (entry.tag == tiff::tag::jpeg_length) jpeg.len = entry.value;
      if (entry.tag == tiff::tag::strip_offsets && single) strip.offset = entry.value;
      if (entry.tag == tiff::tag::strip_byte_counts && single) strip.len = entry.value;
      // Here the entry's data is the JPEG itself, so its count is the length in bytes.
      if (entry.tag == tiff::tag::panasonic_jpeg) panasonic = {entry.value, entry.count};
    }
    for (const Span span : {jpeg, strip, panasonic}) {
      // Offset 0 means that no entry set it; a file's own header stands there.
      if (span.offset != 0) add(span);
    }
  }

  // Walks with an explicit stack instead of recursion: a range is finished before the children
  // found in it are taken up. The count of visited boxes runs over all ranges, and reaching the
  // limit keeps what was found so far.
  void search_cr3(bmff::Range top_level) {
    std::vector<std::pair<bmff::Range, int>> waiting{{top_level, 0}};
    std::size_t visited = 0;
    while (!waiting.empty()) {
      auto [range, depth] = waiting.back();
      waiting.pop_back();
      while (const std::optional<bmff::Box> box = bmff::box_header(source_, range)) {
        if (++visited > max_boxes) return;
        add_pictures_of(*box);
        // The top level has depth 0, so in moov, trak, mdia, minf, stbl the last is met at depth 4
        // and still opened; its children at depth 5 are looked at but not entered.
        const auto children = depth <= max_box_depth ? children_of(*box) : std::nullopt;
        if (children) waiting.emplace_back(*children, depth + 1);
        range.start = box->body.end;
      }
    }
  }

  std::optional<bmff::Range> children_of(const bmff::Box& box) {
    constexpr std::string_view containers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    if (std::ranges::count(containers, box.type) > 0) return box.body;
    if (bmff::is_canon_metadata(source_, box)) return box.body.after(bmff::identifier_size);
    return std::nullopt;
  }

  void add_pictures_of(const bmff::Box& box) {
    if (box.type == "PRVW" || box.type == "THMB") add_picture_in(box.body);
    if (box.type != "uuid") return;

    // The preview box stands a few undocumented bytes into the "uuid" box that wraps it.
    constexpr std::size_t type_offset = 4;
    const bmff::Range content = box.body.after(bmff::identifier_size);
    const std::string head = scan(content);
    // Starting at 4 keeps the subtraction below from wrapping, because a box begins four bytes
    // before its type. A match at 12 is tried as a box at 8, and a chance match that gives no
    // valid box is passed over.
    for (std::size_t at = head.find("PRVW", type_offset); at != std::string::npos;
         at = head.find("PRVW", at + 1)) {
      const auto preview = bmff::box_header(source_, content.after(at - type_offset));
      if (preview) add_picture_in(preview->body);
    }
  }

  // The picture is preceded by fields of its own, so its start is searched for. With the marker 16
  // bytes in, the span begins there and runs to the end of the body.
  void add_picture_in(bmff::Range body) {
    const std::size_t start = scan(body).find(jpeg::start_of_image);
    if (start != std::string::npos) add(body.after(start).span());
  }

  std::string scan(bmff::Range range) {
    // A failed read, also one refused for lack of budget, gives an empty string in which no search
    // finds anything.
    const Bytes head = source_.read(range.first(box_scan_bytes)).value_or(Bytes());
    return std::string(ByteView(head).text());
  }

  BudgetedSource source_;
  std::vector<Span> found_;
};

// Reads past Lookup's budget, but the work stays bounded: 64 candidates at 256 KiB each come to 16
// MiB, plus their signatures. A frame header beyond that stretch is not seen, and the candidate is
// dropped.
std::optional<Size> measure(ByteSource& file, Span span) {
  // Most candidates that are no JPEG are the sensor data, which is not worth a longer look.
  const std::optional<Bytes> signature = file.read({span.offset, jpeg::start_of_image.size()});
  if (!signature || !jpeg::has_signature(*signature)) return std::nullopt;
  const std::optional<Bytes> head = file.read({span.offset, std::min(span.len, measure_bytes)});
  return head ? jpeg::frame_size(*head) : std::nullopt;
}

}  // namespace

std::vector<Span> locate(ByteSource& file, std::uint32_t min_long_edge) {
  struct Picture {
    Span span;
    std::uint32_t long_edge;
  };
  std::vector<Picture> pictures;
  for (const Span span : Lookup(file).candidates()) {
    const std::optional<Size> size = measure(file, span);
    if (size && size->long_edge() >= min_long_edge) pictures.push_back({span, size->long_edge()});
  }
  // The sort has to be stable so that pictures with equal long edges stay in the order found.
  std::ranges::stable_sort(pictures, std::greater(), &Picture::long_edge);

  std::vector<Span> spans(std::min(pictures.size(), max_answers));
  for (std::size_t i = 0; i < spans.size(); ++i) spans[i] = pictures[i].span;
  return spans;
}

std::optional<Bytes> read_candidate(ByteSource& file, Span span) {
  std::optional<Bytes> bytes = file.read(span);
  if (!bytes || !jpeg::frame_size(*bytes)) return std::nullopt;
  // The end marker may stand anywhere, so padding after the picture does no harm. Searching from
  // the back finds it soonest in a whole file.
  if (ByteView(*bytes).text().rfind(jpeg::end_of_image) == std::string::npos) return std::nullopt;
  return bytes;
}

std::optional<Bytes> embedded_jpeg(ByteSource& file, std::uint32_t min_long_edge) {
  const std::vector<Span> spans = locate(file, min_long_edge);
  // Only the top span is tried. A caller that wants to fall back to a smaller picture goes through
  // locate and read_candidate.
  return spans.empty() ? std::nullopt : read_candidate(file, spans.front());
}

}  // namespace vorlen::preview
