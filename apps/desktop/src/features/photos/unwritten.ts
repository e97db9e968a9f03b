import { rereadLibraryStatus } from "@/features/library/status";
import { invoke, type Unwritten } from "@/ipc";
import { plural } from "@/lib/format";
import { dismissToast, toast, toastFailure } from "@/ui";
import { decisions, noteHistoryStep } from "./decisions";

/** What the window says of decisions that were answered as saved but went with the drive. */
export function unwrittenMessage({ decisions: count, photos, other_photos }: Unwritten) {
  const one = count === 1;
  const others =
    other_photos > 0 ? [plural(other_photos, photos.length ? "other photo" : "photo")] : [];
  const named = [...photos, ...others];
  const listed =
    named.length > 1 ? `${named.slice(0, -1).join(", ")} and ${named.at(-1)}` : named.join("");
  const shown = photos.length + other_photos === 1 ? "shows as it was" : "show as they were";
  return {
    text: `The library's drive came back without your last ${one ? "decision" : plural(count, "decision")}`,
    detail:
      `${one ? "It" : "They"} had not been written to the drive yet when it went, so ` +
      `${listed} ${shown} before.`,
    label: one ? "Make it again" : "Make them again",
  };
}

const keyOf = (opening: number) => `unwritten-${opening}`;

async function makeAgain() {
  try {
    const made = await decisions.inTurn(() => invoke("catalog_cull_take_unwritten_again"));
    if (made.changed) noteHistoryStep();
    else
      toast({
        tone: "warning",
        text: "Nothing was made again",
        detail: "Those photos have been decided since, so what they show now stands.",
      });
  } catch (error) {
    toastFailure("The decisions could not be made again")(error);
  } finally {
    rereadLibraryStatus();
  }
}

/** Says it for as long as the library's status tells of such decisions. */
export function tellUnwritten(unwritten: Unwritten | null | undefined, opening: number) {
  if (!unwritten) {
    dismissToast(keyOf(opening));
    return;
  }
  const { text, detail, label } = unwrittenMessage(unwritten);
  toast({
    tone: "warning",
    text,
    detail,
    key: keyOf(opening),
    sticky: true,
    action: { label, run: () => void makeAgain() },
  });
}
