/*
 * Attaches explanations to type names in the TypeScript bindings. The codec of EventInput calls
 * this before it declares the event union. The types are given as plain strings, so the compiler
 * does not notice when one is renamed elsewhere, and the text here has to be changed by hand along
 * with the behaviour it describes.
 */
#include "native/telemetry/vocabulary/docs.h"

namespace vorlen::telemetry {

void document_vocabulary(json::TypeScript& types) {
  // Keyed by the union's name, so the notes on single events stand together on EventInput and not
  // on each case.
  types.document("EventInput", R"(
`app_opened`: Once per app session, never before analytics consent.
`cull_pass_started`: A new pass id appeared. `source` says who started it.
`import_completed`: `count_bucket` counts every file the import dealt with, including those already
present; `new_photos_bucket` counts only the photos it added.
`cull_pass_completed`: At most once per pass: the finish command counted it because every eligible
photo was seen or decided. `count_bucket` buckets the photos with a verdict at that moment.
Leaving, cancelling, replacing or an incomplete finish never reports it.
`cull_autostart_evaluated`: Once per own completed import: whether a cull started by itself, was
offered, or neither, and the eligibility rule that decided it.)");
  types.document("AppOpenTrigger", R"(
Why `app_opened` was sent. `launch` is a launch with analytics consent already on;
`consent` is the moment consent turned on later in that session. Nothing before
consent is kept or backdated, so `consent` only marks when the session became observable.)");
  types.document("CullAutostartOutcome", "What happened when an own import finished.");
  // Seven of the nine reasons are explained; setting_off and no_new_photos are left to their
  // names.
  types.document("CullAutostartReason", R"(
Why, one reason per eligibility rule as the renderer implements them.
`eligible`: Every rule passed and the cull started.
`already_culled`: Every shoot of the import is already culling, culled, handed off or skipped.
`facts_failed`: The cull state of the import's shoots could not be read, so nothing was judged.
`few_photos`: One to four new photos.
`pass_held`: An unfinished pass is held on a shoot other than the sample shoot.
`busy`: The user was not idle: another view, an open overlay, a focused text field, or the sample tour.
`timeout`: The shoot could not be started before the deadline: its cull action was not ready, its
pass did not start, or the start failed.)");
  types.document("CullPassSource", R"(
Who started a cull pass. `auto` started by itself when an import finished, `offered`
from the offer toast, `manual` every other start.)");
  types.document("CullAfterImportSource",
                 R"(Where the "Start culling when an import finishes" setting was changed.)");
  // A promise about content: a new LoupeShortcutAction must be a fixed name too.
  types.document("LoupeShortcutAction",
                 "Fixed loupe interactions only. No photo identity, position or typed key values.");
  types.document("RendererFallbackCounts",
                 "Fixed aggregate counters only, with no retained error text or context.");
  // Explains the reasons from network to import; offline, metered, disk, existing_library and
  // cancelled have no line.
  types.document("SampleLibraryReason", R"(
`network`: The download request or transfer failed.
`server`: The download server answered with an error.
`verify`: The download did not match the pinned pack.
`storage`: The pack could not be stored or read in app storage.
`in_use`: Another library owns the installed pack.
`import`: The import into the library did not finish.)");
  // Of all the task kinds only this one is explained, since its span begins in an import and ends
  // in a cull.
  types.document("TaskKind", R"(
`import_to_cull`: From an import's completion to the first painted photo of the cull it started by
itself, window visible.)");
}

}  // namespace vorlen::telemetry
