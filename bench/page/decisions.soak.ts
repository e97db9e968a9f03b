/// <reference types="node" />
// What the page holds after a long session: 200,000 decisions among 5,000 photos, with undos, and
// 50 plans of a hand-off. The native side answers at once, so that only the page is measured.
import { writeFileSync } from "node:fs";
import { test } from "vitest";
import { Planning } from "@/features/handoff/sheet/Planning";
import { decisions, stepHistory } from "@/features/photos/decisions";
import { type Photo, readPhotos } from "@/features/photos/photo";
import type { GridPhotoDto, HandoffPrepareRequest } from "@/ipc";

const PHOTOS = 5_000;
const DECISIONS = 200_000;
const PLANS = 50;
const SETTLING = 10_000;
/** As many rows as the grid keeps read. */
const ROWS_IN_USE = 4_000;
const CULLS = ["pick", "maybe", "reject"] as const;

let operations = 0;
const answers: Record<string, () => unknown> = {
  catalog_set_cull: () => ({
    operation_id: `op-${++operations}`,
    affected_ids: [],
    can_undo: true,
  }),
  catalog_cull_availability: () => ({ can_undo: true, can_redo: false }),
  catalog_cull_undo: () => ({ operation_id: `op-${operations}`, affected_ids: [], can_undo: true }),
  handoff_prepare: () => ({
    plan_token: `plan-${++operations}`,
    destinations: [],
    can_start: true,
  }),
  handoff_discard_plan: () => null,
  telemetry_span: () => null,
};

function standIn() {
  const postMessage = async (message: string) => {
    const { invoke } = JSON.parse(message) as { invoke: string };
    const answer = answers[invoke];
    return JSON.stringify(answer ? { ok: answer() } : { error: "unknown command" });
  };
  window.webkit = { messageHandlers: { vorlen: { postMessage } } };
}

const heapMegabytes = () => {
  (globalThis as { gc?: () => void }).gc?.();
  return process.memoryUsage().heapUsed / 2 ** 20;
};

async function session(from: number, to: number, planning: Planning) {
  const request = {} as HandoffPrepareRequest;
  for (let n = from; n < to; n++) {
    if (n % (DECISIONS / PLANS) === 0)
      await planning.prepare(request, new AbortController().signal);
    decisions.decide([String((n % PHOTOS) + 1)], CULLS[n % 3] ?? "pick", null);
    if (n % 1000 === 999) await stepHistory("undo", null);
    if (n % 100 === 0) await decisions.flush();
  }
  await decisions.flush();
}

test("the page after a long session", { timeout: 600_000 }, async () => {
  standIn();
  const rows: Photo[] = await readPhotos(async () =>
    Array.from(
      { length: ROWS_IN_USE },
      (_, at) => ({ id: String(at + 1), cull: 1 }) as GridPhotoDto,
    ),
  );
  decisions.keepLandedFor(() => rows);
  const planning = new Planning();
  await session(0, SETTLING, planning);
  const start = heapMegabytes();
  await session(SETTLING, DECISIONS, planning);
  const end = heapMegabytes();
  writeFileSync(
    process.env.VORLEN_SOAK_FIGURES ?? "/dev/stdout",
    JSON.stringify({ start_megabytes: start, end_megabytes: end }),
  );
});
