// The one door through which the interface reports. Nothing leaves until a reporter is connected.

export type UiBoundary = "root" | "grid" | "loupe" | "sidebar" | "settings" | "sheets";

export type ErrorContext =
  | { kind: "unhandled" }
  | { kind: "react_render_error"; boundary: UiBoundary }
  | { kind: "ipc_failure"; command: string; outcome: "rejected" | "timeout" };

export interface Reporter {
  error(context: ErrorContext, thrown?: unknown): void;
}

let reporter: Partial<Reporter> = {};

export function connectReporter(connected: Partial<Reporter>) {
  reporter = connected;
}

export const report: Reporter = {
  error: (context, thrown) => reporter.error?.(context, thrown),
};
