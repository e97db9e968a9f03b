import { useEffect } from "react";
import { useActions } from "@/actions";
import { useShootId } from "@/features/library/navigation";
import { selection } from "@/features/photos/view";
import { useShoot, useShoots } from "@/features/shoots/queries";
import { formatCount, plural } from "@/lib/format";
import { useObserved, useStore } from "@/lib/store";
import { toast } from "@/ui";
import { stageOf } from "./jobs/HandoffRows";
import { jobs, restoreJobs } from "./jobs/jobs";
import "./jobs/quitDuringHandoff";
import { resumeJob } from "./jobs/resume";
import { toastRefusal } from "./messages";
import { openHandoff } from "./sheet/HandoffSheet";

const MOST_SELECTED = 20_000;

function handOffSelected(ids: string[]) {
  if (ids.length > MOST_SELECTED) {
    toast({
      text: `Select up to ${formatCount(MOST_SELECTED)} photos, or hand off the whole shoot`,
    });
  } else {
    openHandoff({ title: plural(ids.length, "photo"), scope: { kind: "explicit", ids } });
  }
}

/** Offers the hand-off of what is in view or selected, and brings back unfinished ones. */
export function useHandingOff(library: string) {
  const shootId = useShootId();
  const shoot = useShoot(shootId);
  const { photoCount } = useShoots();
  const hasPhotos = Number(shootId ? shoot?.photo_count : photoCount) > 0;
  const hasSelection = useObserved(selection, () => selection.size > 0);

  const handOffPlace = () =>
    openHandoff(
      shoot
        ? { title: `“${shoot.name}”`, scope: { kind: "shoot", shoot_uid: shoot.id } }
        : { title: "the library", scope: { kind: "library" } },
    );
  // The newest hand-off that stopped before it finished, as its row offers to resume it.
  const stopped = [...useStore(jobs).values()].findLast((job) => stageOf(job) === "stopped");
  useActions({
    "header.handoff": hasPhotos && handOffPlace,
    "handoff.photo": hasSelection && (() => selection.use(handOffSelected)),
    "handoff.resume":
      stopped !== undefined &&
      (() => resumeJob(stopped).catch(toastRefusal("It could not be resumed"))),
  });
  useEffect(() => void restoreJobs(library), [library]);
}
