import { Layers, Sparkles, Star } from "lucide-react";
import { ActionButton, useActions } from "@/actions";
import { useShootId } from "@/features/library/navigation";
import { autoAdvance } from "@/features/photos/cullSettings";
import type { Photo } from "@/features/photos/photo";
import { photos, selection } from "@/features/photos/view";
import type { BurstDto } from "@/ipc";
import { Store, useStore } from "@/lib/store";
import { report } from "@/reporting";
import { Button, toast, toastFailure } from "@/ui";
import { burstOf, chooseFrame, framePositions, isFrame, useSuggestedFrame } from "./bursts";
import { counted } from "./reports";

/** Whether the filmstrip narrows to a burst's frames while the cursor is in one. */
export const burstOpen = new Store(false);

function stepFrame(burst: BurstDto, by: number) {
  const frames = framePositions(burst);
  selection.only(
    frames.at((frames.indexOf(photos.cursor ?? 0) + by) % frames.length) ?? photos.cursor,
  );
}

/** Why a burst's keys have nothing to choose from where the photo shows no burst. */
export const BURSTS_IN_SHOOTS =
  "Bursts are grouped in their shoot: open the photo there to choose a frame";
export const NOT_IN_A_BURST = "This photo is not one frame of a burst";

/**
 * Answers the keys of a burst where the photo on show has none, which would otherwise do nothing:
 * in a search or All photos, whose photos are not grouped, and on a photo shot alone.
 */
export function useBurstlessKeys(burst: BurstDto | undefined, inShoot: boolean) {
  const explain = () => toast({ key: "burst", text: inShoot ? NOT_IN_A_BURST : BURSTS_IN_SHOOTS });
  const unanswered = burst ? undefined : explain;
  useActions({ "burst.keep": unanswered, "burst.prefer": unanswered, "burst.toggle": unanswered });
}

/**
 * K in the grid keeps the photo under the cursor and rejects the rest of its burst, as in the
 * loupe, or says why it cannot. The grid does not show bursts, so they are looked up at the key.
 */
export function useGridBurstKeys() {
  const shootUid = useShootId();
  const keep = async () => {
    const photo = photos.current;
    if (!photo) return;
    const burst = shootUid ? await burstOf(photo, shootUid) : undefined;
    if (!burst) {
      toast({ key: "burst", text: shootUid ? NOT_IN_A_BURST : BURSTS_IN_SHOOTS });
      return;
    }
    await chooseFrame(burst, photo, true);
    report.event({ name: "burst_choice_made", choice: "manual" });
  };
  useActions({
    "burst.keep": () => keep().catch(toastFailure("The choice could not be saved")),
  });
}

interface Props {
  burst: BurstDto;
  photo: Photo;
  onAdvance(): void;
}

/** Shown while the photo is one frame of a burst. */
export function BurstBar({ burst, photo, onAdvance }: Props) {
  const open = useStore(burstOpen);
  const suggested = useSuggestedFrame(burst);
  const suggestedAt = suggested ? photos.snapshot?.find(suggested) : undefined;
  const frame = burst.members.findIndex(({ id }) => isFrame(photo, id)) + 1;
  const choose = (pickRest: boolean) =>
    chooseFrame(burst, photo, pickRest).then(
      () =>
        report.event({
          name: "burst_choice_made",
          choice: isFrame(photo, suggested) ? "suggestion" : "manual",
        }),
      toastFailure("The choice could not be saved"),
    );

  function keep() {
    void choose(true);
    if (!autoAdvance.get()) return;
    selection.only(Math.max(photos.cursor ?? 0, ...framePositions(burst)));
    onAdvance();
  }

  useActions({
    "burst.prev": counted("burst_prev", () => stepFrame(burst, -1)),
    "burst.next": counted("burst_next", () => stepFrame(burst, 1)),
    "burst.toggle": counted("burst_toggle", () => burstOpen.set(!open)),
    "burst.prefer": () => choose(false),
    "burst.keep": keep,
  });

  const small = { variant: "quiet", size: "small" } as const;
  return (
    <div className="loupe-pill burst-bar">
      <ActionButton action="burst.toggle" {...small} icon={Layers} aria-pressed={open}>
        <span>
          Burst: frame {frame} of {burst.members.length}
          {burst.incomplete && " (some frames missing)"}
        </span>
      </ActionButton>
      {suggestedAt !== undefined && (
        <Button
          {...small}
          icon={Sparkles}
          aria-pressed={isFrame(photo, suggested)}
          onClick={() => selection.only(suggestedAt)}
        >
          Suggested
        </Button>
      )}
      <ActionButton
        action="burst.prefer"
        {...small}
        icon={Star}
        aria-pressed={isFrame(photo, burst.preferred_id)}
      />
      <ActionButton action="burst.keep" size="small">
        Keep this, reject the rest
      </ActionButton>
    </div>
  );
}
