/*
 * Exposes the telemetry pipeline to the interface as named commands. Each handler is a thin step
 * into one part of the pipeline, such as the consent keeper, the analytics, the error reports or
 * the measurements, and `add_commands` binds it to its name, its argument names and a sync or
 * async mode. For counts and spans the interface first asks for an epoch and later hands it back
 * with the data, so that what was gathered before a change can be told apart. Consent changes run
 * as sync commands, and the reporting commands listed at the end are ordered against that queue.
 */
#include "native/telemetry/commands.h"

#include "native/telemetry/errors/feedback.h"
#include "native/telemetry/pipeline.h"

namespace vorlen::telemetry {
namespace {

using bridge::Plain;
using privacy::PrivacyKey;
using settings::SettingsResult;

// Wraps the error alone; a success passes through with its value unchanged.
template <class T, class E>
Result<T, Plain<E>> unreported(Result<T, E> result) {
  return std::move(result).map_error([](E error) { return Plain<E>{error}; });
}

PrivacySnapshot telemetry_privacy(Pipeline& pipeline) {
  return pipeline.consent.snapshot();
}

// The answer is the snapshot after the change. A refusal can leave switches off that were on
// before, so after an error the interface has to ask again for what is in force.
SettingsResult<PrivacySnapshot> telemetry_update_privacy(Pipeline& pipeline,
                                                         const privacy::PrivacyUpdate& update) {
  return pipeline.consent.update(update);
}

SettingsResult<void> telemetry_reset_install_id(Pipeline& pipeline) {
  return pipeline.consent.reset_install_id();
}

Consent telemetry_consent(Pipeline& pipeline) {
  return pipeline.standing.consent.copy();
}

// Makes three separate changes, each written to disk before the next, and stops at the first that
// fails. If `error_reports` is refused, the analytics choice has already been handled and
// `timings` is not tried.
SettingsResult<Consent> telemetry_set_consent(Pipeline& pipeline, Consent consent) {
  TRY(pipeline.consent.update(privacy::Change{PrivacyKey::analytics, consent.analytics}));
  TRY(pipeline.consent.update(privacy::Change{PrivacyKey::error_reports, consent.error_reports}));
  TRY(pipeline.consent.update(privacy::Change{PrivacyKey::timings, consent.timings}));
  // Answers with what is in force now, not with the argument.
  return telemetry_consent(pipeline);
}

Result<void, Plain<CaptureError>> telemetry_capture(Pipeline& pipeline, EventInput input) {
  // Those counts were gathered over time, so they must name their epoch.
  if (input.name() == EventName::renderer_fallbacks)
    return fail(Plain{CaptureError::invalid_input});
  return unreported(pipeline.analytics.capture(std::move(input)));
}

// Gives an id only while analytics are allowed, so no value tells the interface that there is no
// epoch to count for. The id comes back through `telemetry_capture_fallbacks`.
std::optional<std::string> telemetry_fallback_epoch(Pipeline& pipeline) {
  const std::optional<Epoch> epoch = pipeline.standing.epoch();
  return epoch && telemetry_consent(pipeline).analytics ? std::optional(epoch->id) : std::nullopt;
}

// Counts gathered in an epoch that has since been replaced are dropped, yet the command still
// succeeds: with id A handed back while B is current, `capture` returns without sending.
Result<void, Plain<CaptureError>> telemetry_capture_fallbacks(Pipeline& pipeline,
                                                              const RendererFallbackCounts& counts,
                                                              const std::string& epoch) {
  return unreported(pipeline.analytics.capture(events::renderer_fallbacks(counts), epoch));
}

reported::EventId telemetry_ui_error(Pipeline& pipeline, UiErrorInput input) {
  return pipeline.errors.report(
      {.type = std::move(input.name), .frames = std::move(input.frames), .context = input.context});
}

Result<feedback::FeedbackResult, Plain<std::string_view>> telemetry_send_feedback(
    Pipeline& pipeline, const feedback::FeedbackInput& input) {
  return unreported(feedback::send(input, pipeline.standing));
}

std::optional<std::uint32_t> telemetry_span_epoch(Pipeline& pipeline) {
  return pipeline.measurements.span_epoch();
}

Result<void, Plain<std::string_view>> telemetry_span(Pipeline& pipeline, const SpanInput& input,
                                                     std::uint32_t epoch) {
  return unreported(pipeline.measurements.record_interface_span(input, epoch));
}

// The epoch is optional because the interface may hold none when the grid is painted.
void telemetry_app_paint(Pipeline& pipeline, std::optional<std::uint32_t> epoch) {
  pipeline.measurements.app_painted(epoch);
}

std::uint32_t telemetry_thumbnail_visible(Pipeline& pipeline, const std::string& image_uid,
                                          std::uint32_t epoch) {
  return pipeline.measurements.thumbnail_visible(image_uid, epoch);
}

void telemetry_flush_spans(Pipeline& pipeline) {
  pipeline.measurements.flush(false);
}

}  // namespace

void add_commands(bridge::CommandTable& table) {
  // The strings after a handler name its arguments in order, leaving out the pipeline. They are
  // the interface's own keys and may differ from the C++ names, as `imageId` does from
  // `image_uid`, so renaming one breaks its callers.
  COMMAND(table, sync, telemetry_privacy);
  COMMAND(table, sync, telemetry_update_privacy, "update");
  COMMAND(table, sync, telemetry_reset_install_id);
  COMMAND(table, sync, telemetry_consent);
  COMMAND(table, sync, telemetry_set_consent, "consent");
  // An async command that depends on consent also has to be named in the `reads` list below, or it
  // is not ordered after a withdrawal made just before it.
  COMMAND(table, async, telemetry_capture, "input");
  COMMAND(table, sync, telemetry_fallback_epoch);
  COMMAND(table, async, telemetry_capture_fallbacks, "counts", "epoch");
  COMMAND(table, sync, telemetry_ui_error, "input");
  COMMAND(table, async, telemetry_send_feedback, "input");
  COMMAND(table, sync, telemetry_span_epoch);
  COMMAND(table, async, telemetry_span, "input", "epoch");
  table.document("telemetry_span",
                 "A span that the interface timed, in the span epoch that this side gave it; "
                 "dropped once that epoch has ended.");
  COMMAND(table, async, telemetry_app_paint, "epoch");
  table.document("telemetry_app_paint",
                 "The grid was first painted; sent also while timings are off, since only this "
                 "side knows whether the launch is timed.");
  COMMAND(table, sync, telemetry_thumbnail_visible, "imageId", "epoch");
  COMMAND(table, async, telemetry_flush_spans);
  // What they send is measured against the consent, which the user may have just withdrawn.
  table.reads({"telemetry_capture", "telemetry_capture_fallbacks", "telemetry_span",
               "telemetry_app_paint", "telemetry_flush_spans"},
              {bridge::sync_queue});
  // Neither type appears in the signature of a handler above, so both are added by name.
  table.add_type<ErrorClass>();
  table.add_type<IgnoreReason>();
}

}  // namespace vorlen::telemetry
