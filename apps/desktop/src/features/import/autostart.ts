import type { ShootCullFactsDto } from "@/ipc";

/** Fewer new photos than this are not worth taking over the window for. */
const FEW_PHOTOS = 5;

export interface Circumstances {
  enabled: boolean;
  newPhotos: number;
  /** The import's shoots; absent when their state could not be read. */
  shoots: ShootCullFactsDto[] | undefined;
  passHeld: boolean;
  busy: boolean;
}

export type Verdict =
  | { outcome: "none"; reason: "setting_off" | "no_new_photos" | "facts_failed" | "already_culled" }
  | {
      outcome: "offered";
      reason: "few_photos" | "pass_held" | "busy" | "timeout";
      shoot: ShootCullFactsDto;
    }
  | { outcome: "started"; reason: "eligible"; shoot: ShootCullFactsDto };

const taken = ({ shoot_date }: ShootCullFactsDto) => Number(shoot_date ?? Number.MAX_SAFE_INTEGER);

/** Whether culling starts by itself after an import, is offered, or neither, and on which shoot. */
export function judgeAutostart({
  enabled,
  newPhotos,
  shoots,
  passHeld,
  busy,
}: Circumstances): Verdict {
  if (!enabled) return { outcome: "none", reason: "setting_off" };
  if (newPhotos === 0) return { outcome: "none", reason: "no_new_photos" };
  if (!shoots) return { outcome: "none", reason: "facts_failed" };
  const [shoot] = shoots
    .filter(({ cull }) => cull.kind === "not_started")
    .sort((a, b) => taken(a) - taken(b));
  if (!shoot) return { outcome: "none", reason: "already_culled" };
  if (newPhotos < FEW_PHOTOS) return { outcome: "offered", reason: "few_photos", shoot };
  if (passHeld) return { outcome: "offered", reason: "pass_held", shoot };
  if (busy) return { outcome: "offered", reason: "busy", shoot };
  return { outcome: "started", reason: "eligible", shoot };
}
