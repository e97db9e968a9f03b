import { sentence } from "@/lib/format";

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null;

const textAt = (value: unknown, key: string) =>
  isRecord(value) && typeof value[key] === "string" ? value[key] : undefined;

/** A command's refusal or failure. */
export class IpcError extends Error {
  override readonly name = "IpcError";
  /** The command's own error value, without the reporting wrapper. */
  readonly detail: unknown;
  readonly code: string | undefined;
  readonly eventId: string | undefined;
  /** True when the native side meant this answer, and has already reported it if need be. */
  readonly accountedFor: boolean;

  constructor(failure: unknown) {
    const wrapped = isRecord(failure) && "error" in failure && "event_id" in failure;
    const detail = wrapped ? failure.error : failure;
    super(textAt(detail, "message") ?? (typeof detail === "string" ? detail : ""));
    this.detail = detail;
    this.code = textAt(detail, "code");
    this.eventId = textAt(failure, "event_id");
    this.accountedFor = wrapped || this.code !== undefined;
  }

  /** The same refusal, told in other words. */
  reworded(message: string) {
    const detail = isRecord(this.detail) ? this.detail : {};
    return new IpcError({ error: { ...detail, message }, event_id: this.eventId ?? null });
  }
}

export function errorCode(error: unknown) {
  return error instanceof IpcError ? error.code : undefined;
}

/** A sentence about `error` that is fit to show. */
export function errorMessage(error: unknown) {
  return error instanceof IpcError && error.message
    ? sentence(error.message)
    : "Something went wrong.";
}

/**
 * The refusal in the words of the action that was refused, for a code whose own words were
 * written for another action, as `path_refused` was for an import.
 */
export function toldAs(words: Partial<Record<string, string>>, error: unknown) {
  const message = words[errorCode(error) ?? ""];
  return message && error instanceof IpcError ? error.reworded(message) : error;
}

/** Rethrows a refusal in the words of the action that was refused, as `toldAs` tells it. */
export function inWordsOf(words: Partial<Record<string, string>>) {
  return (error: unknown): never => {
    throw toldAs(words, error);
  };
}
