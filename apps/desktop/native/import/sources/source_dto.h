#pragma once

#include "import/sources/source_tokens.h"
#include "native/import/jobs/job_progress.h"

// A source as the interface sees it: a token and labels, never a path.
namespace vorlen::import_ipc {

NAMED_ENUM(SourceKindDto, folder, card);

struct CardSourceDto {
  bool has_dcim = false;
  std::optional<json::Decimal> size_bytes;
};
JSON_RECORD(CardSourceDto, has_dcim, size_bytes);

struct ImportSourceDto {
  std::string token;
  files::DisplayLabel display_name;
  std::optional<files::DisplayLabel> volume_label;
  std::vector<files::DisplayLabel> location_segments;
  SourceKindDto kind = SourceKindDto::folder;
  bool in_library = false;
  files::VolumeClass volume_class = files::VolumeClass::internal;
  std::optional<CardSourceDto> card;
  bool on_card = false;  // A folder within a card, which is only copied.
};
JSON_RECORD(ImportSourceDto, token, display_name, volume_label, location_segments, kind, in_library,
            volume_class, card, on_card);

struct SourceTokenRequest {
  std::string token;
};
JSON_RECORD(SourceTokenRequest, token);

}  // namespace vorlen::import_ipc
