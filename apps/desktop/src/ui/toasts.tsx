import { X } from "lucide-react";
import { type RefObject, useEffect, useLayoutEffect, useRef, useState } from "react";
import { errorMessage } from "@/ipc";
import { Store, useStore } from "@/lib/store";
import { useSize } from "@/lib/useSize";
import { Button } from "./Button";
import { Notice, type Tone } from "./Notice";
import "./toasts.css";

export interface Toast {
  text: string;
  detail?: string;
  tone?: Tone;
  action?: { label: string; run(): void };
  /** A toast replaces an earlier one with the same key, which is its text by default. */
  key?: string;
  /** Stays until it is dismissed. */
  sticky?: boolean;
}

type ShownToast = Toast & { key: string };

const MOST_SHOWN = 3;
const toasts = new Store<readonly ShownToast[]>([]);
/** How tall the toasts stand, in pixels, at the edge of the window where they are shown. */
const toastsHeight = new Store(0);

export function toast(message: Toast) {
  const key = message.key ?? message.text;
  const others = toasts.get().filter((shown) => shown.key !== key);
  const crowdedOut = others.length >= MOST_SHOWN && others.find((shown) => !shown.sticky);
  toasts.set([...others.filter((shown) => shown !== crowdedOut), { ...message, key }]);
}

export const isShown = (key: string) => toasts.get().some((shown) => shown.key === key);

export function dismissToast(key: string) {
  toasts.update((all) => all.filter((shown) => shown.key !== key));
}

type Words = Omit<Toast, "key">;
const sameWords = (a: Words, b: Words) =>
  a.text === b.text && a.detail === b.detail && a.tone === b.tone;

/** What stops following the state that each followed toast tells of, by key. */
const followed = new Map<string, () => void>();

/**
 * Shows under `key` a notice about a state kept elsewhere, and keeps it true for as long as it is
 * shown: each time `source` changes, what `tell` says of the state now takes the notice's place, and
 * once `tell` has nothing to say, the notice goes.
 */
export function toastFollowing(
  key: string,
  source: { subscribe(listener: () => void): () => void },
  tell: () => Words | undefined,
) {
  followed.get(key)?.();
  let told = tell();
  if (!told) return dismissToast(key);
  toast({ ...told, key });
  const stop = () => {
    unfollow();
    unshown();
    followed.delete(key);
  };
  const unshown = toasts.subscribe(() => {
    if (!isShown(key)) stop();
  });
  const unfollow = source.subscribe(() => {
    const now = tell();
    if (!now) {
      stop();
      dismissToast(key);
    } else if (!sameWords(now, told as Words)) {
      told = now;
      toast({ ...now, key });
    }
  });
  followed.set(key, stop);
}

/** How long work may take before it says that it is under way. */
export const LONG_WORK_MS = 1000;

/**
 * Says that `work` is under way once it has taken longer than a second. The toast that tells its
 * outcome, under the same key, takes the place of this one; a failure takes it away.
 */
export async function toastWhileLong<T>(
  work: Promise<T>,
  message: Omit<Toast, "key" | "sticky"> & { key: string },
) {
  const shown = setTimeout(() => toast({ ...message, sticky: true }), LONG_WORK_MS);
  try {
    return await work;
  } catch (error) {
    dismissToast(message.key);
    throw error;
  } finally {
    clearTimeout(shown);
  }
}

/** A rejection handler that says what failed and why: `.catch(toastFailure("Could not rename"))`. */
export function toastFailure(text: string) {
  return (error: unknown): undefined => {
    toast({ tone: "error", text, detail: errorMessage(error) });
  };
}

function ToastRow({ shown }: { shown: ShownToast }) {
  const { key, text, detail, tone, action } = shown;
  const [held, setHeld] = useState(false);

  useEffect(() => {
    if (held || shown.sticky) return;
    const lifetime = shown.action || shown.tone === "error" ? 9000 : 4000;
    const timer = setTimeout(dismissToast, lifetime, shown.key);
    return () => clearTimeout(timer);
  }, [held, shown]);

  function runAction() {
    dismissToast(key);
    action?.run();
  }

  const actions = (
    <>
      {action && (
        <Button size="small" onClick={runAction}>
          {action.label}
        </Button>
      )}
      <Button
        variant="quiet"
        size="small"
        className="button-icon"
        icon={X}
        aria-label="Dismiss"
        onClick={() => dismissToast(key)}
      />
    </>
  );
  return (
    <li onPointerEnter={() => setHeld(true)} onPointerLeave={() => setHeld(false)}>
      <Notice tone={tone} actions={actions}>
        {text}
        {detail && <div className="toast-detail">{detail}</div>}
      </Notice>
    </li>
  );
}

/** Tells the open dialogs how much room the toasts take, so that they are laid out clear of them. */
function useRoomForDialogs(list: RefObject<HTMLOListElement | null>) {
  const { height } = useSize(list);
  useLayoutEffect(() => toastsHeight.set(height), [height]);
}

/**
 * The room that an open dialog leaves at the window's edge for the toasts: the most they have
 * taken since it opened. A toast that comes moves the dialog up; one that goes leaves it where it
 * is, so that it does not move from under a pointer about to press one of its buttons. Only a
 * dialog that the room cuts short, `isCutShort` says, takes it back, once the toasts have all gone.
 */
export function useRoomForToasts(isCutShort: () => boolean) {
  const height = useStore(toastsHeight);
  const [kept, setKept] = useState(height);
  if (height > kept) setKept(height);
  useLayoutEffect(() => {
    if (height === 0 && kept > 0 && isCutShort()) setKept(0);
  }, [height, kept, isCutShort]);
  return Math.max(height, kept);
}

export function Toaster() {
  const list = useRef<HTMLOListElement>(null);
  useRoomForDialogs(list);
  return (
    <ol ref={list} className="toasts" aria-label="Notifications" aria-live="polite">
      {useStore(toasts).map((shown) => (
        <ToastRow key={shown.key} shown={shown} />
      ))}
    </ol>
  );
}
