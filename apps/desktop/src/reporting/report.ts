// The one door through which the interface reports. Nothing leaves until a reporter is connected.
import type {
  CountBucket,
  DurationBucket,
  EventInput,
  IgnoreReason,
  LoupeFrom,
  SpanInput,
  TaskKind,
  TelemetryOutcome,
} from "@/ipc/bindings";
import type { Count } from "@/lib/format";

export type UiBoundary = "root" | "grid" | "loupe" | "sidebar" | "settings" | "sheets";

export type ErrorContext =
  | { kind: "unhandled" }
  | { kind: "react_render_error"; boundary: UiBoundary }
  | { kind: "ipc_failure"; command: string; outcome: "rejected" | "timeout" };

export interface Reporter {
  error(context: ErrorContext, thrown?: unknown): void;
  event(event: EventInput): void;
  timing(span: SpanInput): void;
  /** Ends the timing of an import's first thumbnail, if this is one of its photos. */
  thumbnailShown(imageUid: string): void;
  /** Counts a failure that the user is not told about. */
  ignored(reason: IgnoreReason): void;
}

let reporter: Partial<Reporter> = {};

export function connectReporter(connected: Partial<Reporter>) {
  reporter = connected;
}

export const report: Reporter = {
  error: (context, thrown) => reporter.error?.(context, thrown),
  event: (event) => reporter.event?.(event),
  timing: (span) => reporter.timing?.(span),
  thumbnailShown: (imageUid) => reporter.thumbnailShown?.(imageUid),
  ignored: (reason) => reporter.ignored?.(reason),
};

/** Reports carry the size of a number, never the number. */
export function countBucket(count: Count): CountBucket {
  const n = Number(count);
  if (n >= 1000) return "thousand_plus";
  if (n >= 100) return "hundred_to_nine_hundred_ninety_nine";
  if (n >= 10) return "ten_to_ninety_nine";
  if (n >= 2) return "two_to_nine";
  return n === 1 ? "one" : "zero";
}

export function durationBucket(milliseconds: number): DurationBucket {
  if (milliseconds >= 600_000) return "ten_minutes_plus";
  if (milliseconds >= 60_000) return "one_to_nine_minutes";
  if (milliseconds >= 10_000) return "ten_to_fifty_nine_seconds";
  return milliseconds >= 1000 ? "one_to_nine_seconds" : "under_one_second";
}

/** Times one kind of task. Beginning again cancels the run before; ending twice reports once. */
export class Span {
  #run: { began: number; from?: LoupeFrom } | undefined;

  constructor(private readonly kind: TaskKind) {}

  begin(from?: LoupeFrom) {
    this.end("cancelled");
    this.#run = { began: performance.now(), from };
    return this;
  }

  end(outcome: TelemetryOutcome, count = 0) {
    if (!this.#run) return;
    const { began, from } = this.#run;
    this.#run = undefined;
    const duration_ms = Math.round(performance.now() - began);
    report.timing({
      task_kind: this.kind,
      outcome,
      count_bucket: countBucket(count),
      duration_ms,
      from,
    });
  }
}
