// Carries the interface's reports to the native side, as far as the user has allowed it.
import { invokeUnreported, type RendererFallbackCounts, type UiErrorContext } from "@/ipc";
import { connectReporter, type Reporter } from "@/reporting";
import { offerFeedback } from "./FeedbackSheet";
import { allows, privacy } from "./privacy";
import { describeThrown } from "./stack";

const FALLBACK_INTERVAL_MS = 60_000;

/** A report that fails is not worth another report. */
const send: (...call: Parameters<typeof invokeUnreported>) => void = (...call) =>
  void invokeUnreported(...call).catch(() => {});

/** Timings belong to one consent and one library; whatever began before `since` is dropped. */
let spans: { epoch: number; since: number } | undefined;
let thumbnailsAwaited = false;
let fallbacks: { epoch: Promise<string | null>; counts: RendererFallbackCounts } | undefined;

/** To be called when the consent or the open library has changed. */
export async function renewSpanEpoch() {
  const asked = allows("timings") ? invokeUnreported("telemetry_span_epoch", {}) : undefined;
  const epoch = (await asked?.catch(() => null)) ?? null;
  if (epoch !== spans?.epoch) {
    spans = epoch === null ? undefined : { epoch, since: performance.now() };
  }
}

function beginCountingFallbacks() {
  const epoch = invokeUnreported("telemetry_fallback_epoch", {}).catch(() => null);
  const counts = {
    background_refresh: 0,
    preview_prefetch: 0,
    cancelled: 0,
    already_reported: 0,
    host_unavailable: 0,
  };
  setTimeout(async () => {
    fallbacks = undefined;
    const begunIn = await epoch;
    if (begunIn) send("telemetry_capture_fallbacks", { counts, epoch: begunIn });
  }, FALLBACK_INTERVAL_MS);
  return { epoch, counts };
}

const reporter: Reporter = {
  event(input) {
    if (input.name === "import_started") thumbnailsAwaited = true;
    if (allows("analytics")) send("telemetry_capture", { input });
  },
  error(context, thrown) {
    if (!allows("error_reports")) return;
    // The native side refuses the names of the few commands that are never reported.
    const input = { context: context as UiErrorContext, ...describeThrown(thrown) };
    invokeUnreported("telemetry_ui_error", { input })
      .then((eventId) => eventId && context.kind !== "ipc_failure" && offerFeedback(eventId))
      .catch(() => {});
  },
  timing(input) {
    if (!spans || input.duration_ms > performance.now() - spans.since) return;
    send("telemetry_span", { input, epoch: spans.epoch });
  },
  thumbnailShown(imageId) {
    if (!spans || !thumbnailsAwaited) return;
    invokeUnreported("telemetry_thumbnail_visible", { imageId, epoch: spans.epoch })
      .then((waiting) => {
        thumbnailsAwaited = waiting > 0;
      })
      .catch(() => {});
  },
  ignored(reason) {
    if (!allows("analytics") || reason === "telemetry_transport") return;
    fallbacks ??= beginCountingFallbacks();
    fallbacks.counts[reason] += 1;
  },
};

/** Says once that the application was opened: now, or else when the user first agrees. */
function reportOpening() {
  if (allows("analytics")) return reporter.event({ name: "app_opened", trigger: "launch" });
  const stopWaiting = privacy.subscribe(() => {
    if (!allows("analytics")) return;
    stopWaiting();
    reporter.event({ name: "app_opened", trigger: "consent" });
  });
}

/** The privacy choices should be loaded by now, and the first screen about to be drawn. */
export function startReporting() {
  connectReporter(reporter);
  reportOpening();
  const epochKnown = renewSpanEpoch();
  privacy.subscribe(renewSpanEpoch);
  requestAnimationFrame(async () => {
    await epochKnown;
    send("telemetry_app_paint", { epoch: spans?.epoch ?? null });
  });
  document.addEventListener("visibilitychange", () => {
    if (document.hidden && spans) send("telemetry_flush_spans", {});
  });
}
