import { type ActionName, keysOf } from "@/actions";
import { useShootId } from "@/features/library/navigation";
import { useSampleStatus } from "@/features/sample/sample";
import { useShoot, useShoots } from "@/features/shoots/queries";
import type { GuideId, GuidesLibraryFacts } from "@/ipc";
import { Button, Notice } from "@/ui";
import { changeGuides, GUIDE_VERSIONS, isSettled, useGuides, useLibraryFacts } from "./guides";

interface Place {
  facts: GuidesLibraryFacts;
  photoCount: number;
  inShoot: boolean;
  inSample: boolean;
}

const key = (action: ActionName) => keysOf(action)?.join("+") ?? "";

/** The six guides, each with the moment it is for, in the order a new user meets them. */
const GUIDES: { id: GuideId; when(place: Place): boolean; text(): string }[] = [
  {
    id: "start_import",
    when: ({ photoCount }) => photoCount === 0,
    text: () =>
      `Each folder you bring in with ${key("sidebar.import")} becomes a shoot. Photos stay where they are, and a card is copied first.`,
  },
  {
    id: "sample_tour",
    when: ({ inSample }) => inSample,
    text: () =>
      `This shoot holds sample photos. Press ${key("cull.pick")} to pick, ${key("cull.maybe")} for maybe and ${key("cull.reject")} to reject, and remove them when you are done.`,
  },
  {
    id: "cull_first_pass",
    when: ({ facts, inShoot }) => inShoot && !facts.hasCullPass,
    // The header's button says "Start" or "Continue", so the tip names the key that does both.
    text: () =>
      `Press ${key("header.continue")} to cull this shoot one photo at a time. Vorlen remembers where you stopped.`,
  },
  {
    id: "burst_review",
    when: ({ facts, inShoot }) => inShoot && facts.hasCullPass,
    text: () =>
      `Photos taken in a burst are grouped. Open one in the loupe, then press ${key("burst.toggle")} to see only its frames and ${key("burst.keep")} to keep the best one.`,
  },
  {
    id: "handoff_first",
    when: ({ facts }) => facts.verdictCount >= 3 && !facts.hasHandoff,
    text: () =>
      `When your picks are ready, press ${key("header.handoff")} to hand them off to your editor.`,
  },
  {
    id: "search_cmdk",
    when: ({ facts }) => facts.hasHandoff,
    text: () => `Press ${key("app.cmdPalette")} to find any photo by name, camera, lens or day.`,
  },
];

/** The one tip that fits where the user is, until it is answered. */
export function Tips() {
  const state = useGuides();
  const facts = useLibraryFacts();
  const { photoCount } = useShoots();
  const shootId = useShootId();
  const shoot = useShoot(shootId);
  const sample = useSampleStatus();
  if (!state?.tipsEnabled || !facts || photoCount === undefined) return null;
  const place: Place = {
    facts,
    photoCount: Number(photoCount),
    inShoot: !!shoot && Number(shoot.photo_count) > 0,
    inSample: !!shoot && shoot.id === sample?.shoot_uid,
  };
  const guide = GUIDES.find((one) => !isSettled(state, one.id) && one.when(place));
  if (!guide) return null;
  const answer = (outcome: "completed" | "dismissed") => () =>
    void changeGuides({
      kind: "guide",
      id: guide.id,
      version: GUIDE_VERSIONS[guide.id],
      state: outcome,
    });
  return (
    <Notice
      className="tip"
      actions={
        <>
          <Button size="small" variant="quiet" onClick={answer("dismissed")}>
            Not now
          </Button>
          <Button size="small" onClick={answer("completed")}>
            Got it
          </Button>
        </>
      }
    >
      {guide.text()}
    </Notice>
  );
}
