import { Hourglass, ImageOff } from "lucide-react";
import { type CSSProperties, type ReactNode, useEffect, useRef, useState } from "react";
import { tell } from "@/ipc";
import { classes } from "@/lib/classes";
import { Store, useStore } from "@/lib/store";
import { pictureUrl } from "./photo";
import "./Thumbnail.css";

const failures = new Store(0);

/** What a picture that no decoder could make says in its place. */
export const NO_PREVIEW = "No preview could be made from this file";

/**
 * What the loupe says in place of a photo when neither a kept preview nor its original can be read.
 * It shows it over the small preview that stands in, so it speaks of the full-size one.
 */
export const OUT_OF_REACH =
  "No full-size preview is kept of this photo, and its original is out of reach";

/** The same, short enough for a tile, whose lack of a picture speaks for the preview. */
export const ORIGINAL_OUT_OF_REACH = "The original is out of reach";

/**
 * What a picture says in its place while the drive of its original does not answer. It tries again
 * meanwhile, so the words go once the drive answers.
 */
export const NOT_ANSWERING = "The original's drive does not answer";

/** Lets pictures that could not be shown try again, as after their folder was found. */
export const retryFailedPictures = () => failures.update((round) => round + 1);

/** The shapes of pictures seen lately, so that one scrolled back into view does not jump. */
const aspects = new Map<string, number>();
const MOST_ASPECTS = 20_000;
const MOST_ATTEMPTS_WHEN_SERVED = 3;

/** How often a picture whose drive does not answer asks again. */
export const DRIVE_RETRY_MS = 10_000;
/**
 * A picture still not there after this long asks why: the drive may hold its read for ever, and
 * then only another request hears that the drive does not answer.
 */
export const LONG_WAIT_MS = 15_000;

/** Asks for a picture again to hear how it is answered now, and the reason of a refusal. */
export async function refusalOf(url: string) {
  const response = await fetch(url).catch(() => undefined);
  return {
    ok: !!response?.ok,
    status: response?.status,
    code: response?.headers.get("x-vorlen-error") ?? undefined,
  };
}

type Why = { retry: boolean; outOfReach: boolean; notAnswering: boolean };

/**
 * An image cannot say why it failed, so the picture is asked for again: a busy preview queue is
 * worth waiting for, and a refusal names its reason.
 */
async function askWhy(url: string, attempt: number): Promise<Why> {
  const { ok, status, code } = await refusalOf(url);
  return {
    retry: status === 503 || (ok && attempt < MOST_ATTEMPTS_WHEN_SERVED),
    // The folder of its original cannot be reached, so only a kept preview could have been shown.
    outOfReach: code === "root_unavailable",
    notAnswering: code === "drive_not_answering",
  };
}

/** The pictures on the page, by path, and those that left it while they were still asked for. */
const onPage = new Map<string, number>();
let leftUnanswered = new Set<string>();

/** Once a frame's worth of pictures has gone, so that a scroll sends one call and not hundreds. */
function callOffLeft() {
  const paths = [...leftUnanswered].filter((path) => !onPage.has(path));
  leftUnanswered = new Set();
  if (paths.length > 0) tell("preview_cancel", { request: { paths } });
}

/**
 * Tells the native side of a picture that leaves the page before it was answered, as when its
 * photo scrolls out of the grid or the loupe moves on, so that it is not made for nobody while
 * photos still on the screen wait. Not while the same picture is still shown elsewhere.
 */
function useCalledOffWhenGone(path: string, asked: boolean) {
  const stillAsked = useRef(asked);
  stillAsked.current = asked;
  useEffect(() => {
    onPage.set(path, (onPage.get(path) ?? 0) + 1);
    return () => {
      const others = (onPage.get(path) ?? 1) - 1;
      if (others > 0) onPage.set(path, others);
      else onPage.delete(path);
      if (!stillAsked.current) return;
      if (leftUnanswered.size === 0) setTimeout(callOffLeft);
      leftUnanswered.add(path);
    };
  }, [path]);
}

type Trouble =
  | "asking"
  | "waiting"
  // Its drive did not answer: the words stay while it asks again now and then.
  | "unanswered"
  | { failedIn: number; outOfReach: boolean };

function usePicture(url: string) {
  const [attempt, setAttempt] = useState(0);
  const [aspect, setAspect] = useState(aspects.get(url));
  const [loaded, setLoaded] = useState(false);
  const [trouble, setTrouble] = useState<Trouble>();
  const round = useStore(failures);
  const failed = typeof trouble === "object" && trouble.failedIn === round;
  const unanswered = trouble === "unanswered";
  const pending = !loaded && trouble === undefined;

  useEffect(() => {
    if (trouble !== "waiting") return;
    const retry = () => {
      setTrouble(undefined);
      setAttempt(attempt + 1);
    };
    const timer = setTimeout(retry, Math.min(3000, 200 * 2 ** attempt));
    return () => clearTimeout(timer);
  }, [trouble, attempt]);

  // Asks in the background, so that the words do not blink while the drive still does not answer.
  useEffect(() => {
    if (!unanswered) return;
    let gone = false;
    const timer = setInterval(async () => {
      const why = await askWhy(url, 0);
      if (gone || why.notAnswering) return;
      setTrouble(why.retry ? undefined : { failedIn: round, outOfReach: why.outOfReach });
      setAttempt((tried) => tried + 1);
    }, DRIVE_RETRY_MS);
    return () => {
      gone = true;
      clearInterval(timer);
    };
  }, [unanswered, url, round]);

  useEffect(() => {
    if (!pending) return;
    let gone = false;
    const timer = setTimeout(async () => {
      const why = await askWhy(url, 0);
      if (!gone && why.notAnswering) setTrouble("unanswered");
    }, LONG_WAIT_MS);
    return () => {
      gone = true;
      clearTimeout(timer);
    };
  }, [pending, url]);

  return {
    aspect,
    loaded,
    failed: failed || unanswered,
    unanswered,
    // By the image, or to hear why it failed.
    asked: pending || trouble === "asking",
    outOfReach: failed && trouble.outOfReach,
    wanted: !failed && typeof trouble !== "string",
    onLoad({ currentTarget: image }: { currentTarget: HTMLImageElement }) {
      if (aspects.size > MOST_ASPECTS) aspects.clear();
      aspects.set(url, image.naturalWidth / image.naturalHeight);
      setAspect(aspects.get(url));
      setLoaded(true);
    },
    async onError() {
      setTrouble("asking");
      const why = await askWhy(url, attempt);
      if (why.notAnswering) return setTrouble("unanswered");
      setTrouble(why.retry ? "waiting" : { failedIn: round, outOfReach: why.outOfReach });
    },
  };
}

interface Props {
  /** A preview path, as the native side gives it. */
  path: string;
  rotation: number;
  /** Fills the whole box and crops, in place of showing the whole picture. */
  cover?: boolean;
  /** Hears whether the picture could be shown, once that is known. */
  onSettled?(shown: boolean): void;
  /** Hears that no picture could be shown because its original is out of reach. */
  onOutOfReach?(): void;
  /** Another preview of the same photo, shown where `path` gives none: the JPG of a RAW, say. */
  fallback?: string | null;
  /** Hears that `fallback` has been shown in place of `path`. */
  onFallback?(): void;
  /**
   * What it says where no picture could be made, when the reason is known here. Otherwise it says
   * what the refusal gave as the reason, or `NO_PREVIEW`.
   */
  unshown?: string;
  /** What it says where neither a kept preview nor the original can be read. */
  outOfReach?: string;
  /** Laid over the picture. */
  children?: ReactNode;
}

function Picture(props: Props) {
  const { path, rotation, cover, onSettled, onOutOfReach, children, unshown } = props;
  const unreachable = props.outOfReach ?? ORIGINAL_OUT_OF_REACH;
  const url = pictureUrl(path);
  const picture = usePicture(url);
  useCalledOffWhenGone(path, picture.asked);
  const { aspect, loaded, failed, unanswered, outOfReach, wanted, onLoad, onError } = picture;
  const why = unshown ?? (unanswered ? NOT_ANSWERING : outOfReach ? unreachable : NO_PREVIEW);
  const outcome = failed ? false : loaded || undefined;
  useEffect(() => {
    if (outcome !== undefined) onSettled?.(outcome);
  }, [outcome, onSettled]);
  useEffect(() => {
    if (outOfReach) onOutOfReach?.();
  }, [outOfReach, onOutOfReach]);
  const sideways = rotation % 180 !== 0;
  const shown = aspect && (sideways ? 1 / aspect : aspect);
  return (
    <div
      className={classes("thumb", cover && "thumb-cover", sideways && "thumb-sideways")}
      data-loaded={aspect !== undefined}
      style={{ "--aspect": shown ?? 1.5 } as CSSProperties}
    >
      {wanted && (
        <img
          src={url}
          alt=""
          decoding="async"
          style={rotation ? { rotate: `${rotation}deg` } : undefined}
          onLoad={onLoad}
          onError={onError}
        />
      )}
      {failed && (
        <span className="thumb-failed faint" title={why}>
          {unanswered && !unshown ? <Hourglass aria-hidden /> : <ImageOff aria-hidden />}
          <span>{why}</span>
        </span>
      )}
      {children}
    </div>
  );
}

/** A photo, as large as fits the box that `--thumb-width` and `--thumb-height` give. */
export function Thumbnail({ fallback, onFallback, ...props }: Props) {
  const [failed, setFailed] = useState<string>();
  if (fallback && failed === props.path) {
    const settled = (shown: boolean) => {
      if (shown) onFallback?.();
      props.onSettled?.(shown);
    };
    return <Picture key={fallback} {...props} path={fallback} onSettled={settled} />;
  }
  const onSettled = (shown: boolean) =>
    !shown && fallback ? setFailed(props.path) : props.onSettled?.(shown);
  // Only the last picture tried tells why none could be shown.
  const onOutOfReach = fallback ? undefined : props.onOutOfReach;
  return <Picture key={props.path} {...props} onSettled={onSettled} onOutOfReach={onOutOfReach} />;
}
