import { useShootId } from "@/features/library/navigation";
import { Button, confirm, Notice, toastFailure } from "@/ui";
import { removeSample, useSampleStatus } from "./sample";

async function askToRemove(shared: boolean) {
  const confirmed = await confirm({
    title: "Remove the sample photos?",
    description: shared
      ? "The sample photos leave this library, also from the shoots you added them to. Your own photos stay as they are."
      : "The sample shoot and its photos leave this library. Your own photos stay as they are.",
    confirmLabel: "Remove sample photos",
    danger: true,
  });
  if (confirmed) await removeSample().catch(toastFailure("The sample photos were not removed"));
}

/** Says in the sample's shoot what it is, and offers to take it out again. */
export function SampleNotice() {
  const status = useSampleStatus();
  const shootId = useShootId();
  if (!status?.shoot_uid || shootId !== status.shoot_uid) return null;
  return (
    <Notice
      className="sample-notice"
      actions={
        <Button size="small" onClick={() => void askToRemove(status.shared)}>
          Remove sample photos
        </Button>
      }
    >
      These are sample photos to practise on. Nothing you do here touches your own.
    </Notice>
  );
}
