import { ImageOff } from "lucide-react";
import { type CSSProperties, type ReactNode, useEffect, useState } from "react";
import { classes } from "@/lib/classes";
import { Store, useStore } from "@/lib/store";
import { pictureUrl } from "./photo";
import "./Thumbnail.css";

const failures = new Store(0);

/** What a picture that no decoder could make says in its place. */
export const NO_PREVIEW = "No preview could be made from this file";

/**
 * What a picture says in its place when neither a kept preview nor its original can be read. The
 * loupe shows it over the small preview that stands in, so it speaks of the full-size one.
 */
export const OUT_OF_REACH =
  "No full-size preview is kept of this photo, and its original is out of reach";

/** Lets pictures that could not be shown try again, as after their folder was found. */
export const retryFailedPictures = () => failures.update((round) => round + 1);

/** The shapes of pictures seen lately, so that one scrolled back into view does not jump. */
const aspects = new Map<string, number>();
const MOST_ASPECTS = 20_000;
const MOST_ATTEMPTS_WHEN_SERVED = 3;

/**
 * An image cannot say why it failed, so the picture is asked for again: a busy preview queue is
 * worth waiting for, and a refusal names its reason.
 */
async function askWhy(url: string, attempt: number) {
  const response = await fetch(url).catch(() => undefined);
  return {
    retry: response?.status === 503 || (!!response?.ok && attempt < MOST_ATTEMPTS_WHEN_SERVED),
    // The folder of its original cannot be reached, so only a kept preview could have been shown.
    outOfReach: response?.headers.get("x-vorlen-error") === "root_unavailable",
  };
}

function usePicture(url: string) {
  const [attempt, setAttempt] = useState(0);
  const [aspect, setAspect] = useState(aspects.get(url));
  const [loaded, setLoaded] = useState(false);
  const [trouble, setTrouble] = useState<
    "asking" | "waiting" | { failedIn: number; outOfReach: boolean }
  >();
  const round = useStore(failures);
  const failed = typeof trouble === "object" && trouble.failedIn === round;

  useEffect(() => {
    if (trouble !== "waiting") return;
    const retry = () => {
      setTrouble(undefined);
      setAttempt(attempt + 1);
    };
    const timer = setTimeout(retry, Math.min(3000, 200 * 2 ** attempt));
    return () => clearTimeout(timer);
  }, [trouble, attempt]);

  return {
    aspect,
    loaded,
    failed,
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
      const { retry, outOfReach } = await askWhy(url, attempt);
      setTrouble(retry ? "waiting" : { failedIn: round, outOfReach });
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
  /** Laid over the picture. */
  children?: ReactNode;
}

function Picture(props: Props) {
  const { path, rotation, cover, onSettled, onOutOfReach, children, unshown } = props;
  const url = pictureUrl(path);
  const { aspect, loaded, failed, outOfReach, wanted, onLoad, onError } = usePicture(url);
  const why = unshown ?? (outOfReach ? OUT_OF_REACH : NO_PREVIEW);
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
          <ImageOff aria-hidden />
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
