import { mode } from "@/features/loupe/mode";
import type { ImportSourceDto } from "@/ipc";
import { useListening, useNativeEvent } from "@/ipc";
import { dismissToast, toast } from "@/ui";
import { showImportSheet } from "../ImportSheet";

/** What closes the sheet of each card that has one, by its token. */
const sheets = new Map<string, () => void>();

function offer(source: ImportSourceDto) {
  const open = () => void sheets.set(source.token, showImportSheet(source, "auto"));
  // A sheet would swallow the keys of someone who is culling or typing.
  const occupied = mode.get() === "loupe" || document.querySelector('[role="dialog"], input:focus');
  if (!occupied) return open();
  toast({
    key: source.token,
    sticky: true,
    text: `Card “${source.display_name}” connected`,
    action: { label: "Import…", run: open },
  });
}

function withdraw(token: string) {
  dismissToast(token);
  sheets.get(token)?.();
  sheets.delete(token);
}

/** Offers each card that is connected, for as long as it stays. */
export function useCardPrompt() {
  useNativeEvent("volume-connected", ({ source }) => offer(source));
  useNativeEvent("volume-disconnected", ({ token }) => withdraw(token));
  // A card connected before the library screen was up is offered now.
  useListening("cards");
}
