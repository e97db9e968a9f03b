import { useState } from "react";
import { useShoots } from "@/features/shoots/queries";
import type { CardDaysDto, ImportSourceDto, SourceGroupingDto, SourcePlanDto } from "@/ipc";
import { formatDay, plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Field, Segmented, Select, TextField } from "@/ui";
import { DayPreview } from "./DayPreview";
import { dayBoundary } from "./dayBoundary";
import { ShootProposals, useFolderShoots, useProposedName } from "./ShootProposals";
import { useDays } from "./useDays";

type Kind = SourceGroupingDto["kind"];

const LONGEST_NAME = 200;
const MOST_RECENT_SHOOTS = 30;

/** At most `LONGEST_NAME` characters, as the native side counts them. */
const fitted = (name: string) => Array.from(name).slice(0, LONGEST_NAME).join("");

/** The seconds of a day's key, "2026-03-12", as capture times are kept. */
const secondsOf = (key: string) => Date.parse(`${key}T00:00:00Z`) / 1000;

/**
 * The state of the choice; `request` is absent while it is not complete. A card's day, the one
 * under which its copy is filed for the hour that a day begins at, comes before the name that the
 * source's folder proposes. By day, a card's shoots are named by their days alone: its day or its
 * volume's name would only stand before another day. A card copied before goes into the shoot of
 * its last copy where it would be filed under that shoot's day; one shot on at a later event goes
 * to a new shoot. A folder of the library chosen again goes into the shoot that holds most of its
 * photos, so that what was added to it joins them rather than a second shoot of the same name.
 */
export function useGrouping(
  source: ImportSourceDto,
  plan?: Partial<Pick<SourcePlanDto, "card_days" | "last_shoot" | "folder_shoot">>,
) {
  const { card_days: cardDays, last_shoot: lastShoot, folder_shoot: folderShoot } = plan ?? {};
  const [kind, setKind] = useState<Kind>("single");
  const [typed, setText] = useState<string>();
  const proposed = useProposedName(source.token).data;
  const boundary_hour = useStore(dayBoundary);
  const cardDay = cardDays?.find((days) => days.boundary_hour === boundary_hour);
  // When the photos were taken, as the grid shows them, whatever hour a day begins at.
  const takenDays = cardDays?.find((days) => days.boundary_hour === 0);
  const suggested = kind === "by_day" && source.card ? "" : (cardDay?.day ?? proposed ?? "");
  const text = typed ?? fitted(suggested);
  const sameDay =
    lastShoot && cardDay && lastShoot.days[boundary_hour] === cardDay.day
      ? lastShoot.shoot_uid
      : null;
  const [chosen, setExisting] = useState<string | null>();
  const existing = chosen === undefined ? (sameDay ?? folderShoot ?? null) : chosen;
  const days = useDays(source.token, kind === "by_day");
  const folderShoots = useFolderShoots(source.token, kind === "by_folder");
  const name = text.trim();

  // Only a new shoot, or the photos outside a subfolder, need the name.
  const unnamed = !name && kind !== "by_day" && !(kind === "single" && existing);

  function request(): SourceGroupingDto | undefined {
    if (kind === "by_day") return days.groups && { kind, name: name || null, boundary_hour };
    if (kind === "single" && existing)
      return { kind, shoot: { kind: "existing", shoot_uid: existing } };
    if (unnamed) return undefined;
    return kind === "single" ? { kind, shoot: { kind: "new", name } } : { kind, name };
  }
  return {
    card: Boolean(source.card),
    cardDay,
    takenDays,
    kind,
    setKind,
    text,
    setText,
    existing,
    setExisting,
    days,
    folderShoots,
    name,
    /** What the sheet still wants of these fields before it can start. */
    unready: unnamed
      ? kind === "by_folder"
        ? "Name the photos outside a subfolder."
        : "Give the shoot a name."
      : undefined,
    request: request(),
  };
}

/**
 * When a card's photos were taken, as the grid shows them, and the day that they are filed under,
 * which a day that begins after midnight may move to the day before.
 */
function TakenHint({ filed, taken }: { filed: CardDaysDto; taken: CardDaysDto }) {
  const moved = filed.first !== taken.first || filed.last !== taken.last || filed.day !== taken.day;
  if (taken.first === taken.last && !moved) return null;
  const when =
    taken.first === taken.last
      ? formatDay(secondsOf(taken.first))
      : `${formatDay(secondsOf(taken.first))} – ${formatDay(secondsOf(taken.last))}`;
  const early = `0${filed.boundary_hour}:00`;
  return (
    <p className="setting-hint">
      Taken {when}; filed under {formatDay(secondsOf(filed.day))}, the day most were taken.
      {moved && ` A photo taken before ${early} is filed under the day before.`}
    </p>
  );
}

interface Props {
  grouping: ReturnType<typeof useGrouping>;
  plan: SourcePlanDto | undefined;
}

/** How an import's photos are divided into shoots, and what those are called. */
export function GroupingFields({ grouping, plan }: Props) {
  const { card, kind, setKind, text, setText, existing, setExisting, days, folderShoots, name } =
    grouping;
  const { cardDay, takenDays } = grouping;
  // The shoot that the photos go to by default is offered however long ago it was made.
  const recent = (useShoots().shoots ?? []).filter(
    (shoot, at) => at < MOST_RECENT_SHOOTS || shoot.id === existing,
  );
  // A card's folders are the camera's (DCIM, 100CANON), never the photographer's shoots; By day
  // divides a card as its dated folders would.
  const byFolder = !card && Number(plan?.subfolders) > 0;
  const kinds: { value: Kind; label: string }[] = [
    { value: "single", label: "One shoot" },
    ...(byFolder ? [{ value: "by_folder", label: "By folder" } as const] : []),
    { value: "by_day", label: "By day" },
  ];
  const targets = [
    { value: null, label: "New shoot" },
    ...recent.map((shoot) => ({ value: shoot.id, label: shoot.name })),
  ];
  const named = { single: !existing, by_folder: plan?.has_direct_files, by_day: true }[kind];
  return (
    <>
      <Field label="Shoots">
        <Segmented<Kind> label="Shoots" options={kinds} value={kind} onChange={setKind} />
        <span className="spacer" />
        {kind === "single" && recent.length > 0 && (
          <Select label="Into" options={targets} value={existing} onChange={setExisting} />
        )}
        {kind === "by_folder" && plan && (
          <span className="soft">{plural(plan.subfolders, "subfolder")}, a shoot each</span>
        )}
      </Field>
      {named && (
        <Field label={kind === "by_folder" ? "Name for the photos outside a subfolder" : "Name"}>
          <TextField
            aria-label="Shoot name"
            data-autofocus
            maxLength={LONGEST_NAME}
            value={text}
            onFocus={(event) => event.target.select()}
            onChange={(event) => setText(event.target.value)}
          />
        </Field>
      )}
      {kind === "single" && cardDay && takenDays && <TakenHint filed={cardDay} taken={takenDays} />}
      {kind === "by_folder" && <ShootProposals shoots={folderShoots} name={name} />}
      {kind === "by_day" && (
        <DayPreview days={days} name={name} fileCount={Number(plan?.supported_files ?? 0)} />
      )}
    </>
  );
}
