import { invoke } from "@/ipc";
import { Store } from "@/lib/store";
import { toastFailure } from "@/ui";

interface Codec<T> {
  /** Makes the best of whatever is stored; `undefined` asks for the default. */
  read(text: string | undefined): T;
  write(value: T): string;
}

const stored = new Store<Record<string, string | undefined>>({});

/** Why the preferences show their defaults this run, when their file could not be read. */
export const preferencesUnreadable = new Store<string | null>(null);

/** The keys that the page once kept in its own storage, which the native side takes over. */
const CARRIED_OVER =
  /^(keybindings|vorlen\.(sidebar|privacy|grid\.view|appearance|details\.open|cull\.details\.position)|vorlen\.details\.open:[A-Za-z0-9/:_-]{1,128})$/;

/** What an earlier version of the page left in its own storage, under keys that are still kept. */
function carriedOver() {
  const values: Record<string, string> = {};
  for (let index = 0; index < localStorage.length; index++) {
    const key = localStorage.key(index) ?? "";
    const value = localStorage.getItem(key);
    if (CARRIED_OVER.test(key) && value !== null) values[key] = value;
  }
  return values;
}

/** Reads every preference, once, before the first paint; the first time, carries over old ones. */
export async function loadPreferences() {
  const preferences = await invoke("ui_preferences_get");
  preferencesUnreadable.set(preferences.unreadable ?? null);
  stored.set(preferences.values);
  if (preferences.local_storage_imported) return;
  stored.set((await invoke("ui_preferences_import", { values: carriedOver() })).values);
}

/** A value kept by the native side. A change shows at once and is taken back if it is not saved. */
export class SavedValue<T> extends Store<T> {
  #saved: T;
  #saving = false;
  #afterSaving: ((value: T, before: T) => void) | undefined;

  constructor(
    initial: T,
    private readonly save: (value: T) => Promise<unknown>,
  ) {
    super(initial);
    this.#saved = initial;
  }

  /** Has `listener` hear of every change once it is saved. */
  whenSaved(listener: (value: T, before: T) => void) {
    this.#afterSaving = listener;
    return this;
  }

  protected adopt(saved: T) {
    this.#saved = saved;
    this.set(saved);
  }

  choose = (value: T) => {
    this.set(value);
    if (!this.#saving) void this.#saveLatest();
  };

  // One write at a time, so dragging a slider saves where it ends rather than every step.
  async #saveLatest() {
    this.#saving = true;
    try {
      while (this.get() !== this.#saved) {
        const value = this.get();
        await this.save(value);
        this.#afterSaving?.(value, this.#saved);
        this.#saved = value;
      }
    } catch (error) {
      this.set(this.#saved);
      toastFailure("Your change was not kept")(error);
    }
    this.#saving = false;
  }
}

/** One of the interface's own preferences, stored as text under `key`. */
export class Preference<T> extends SavedValue<T> {
  constructor(
    key: string,
    codec: Codec<T>,
    save = (value: T): Promise<unknown> =>
      invoke("ui_preferences_set", { key, value: codec.write(value) }),
  ) {
    super(codec.read(stored.get()[key]), save);
    stored.subscribe(() => this.adopt(codec.read(stored.get()[key])));
  }
}

export function oneOf<T extends string | number>(options: readonly T[], fallback: T): Codec<T> {
  return {
    read: (text) => options.find((option) => String(option) === text) ?? fallback,
    write: String,
  };
}

export function flag(fallback: boolean, [on, off] = ["true", "false"]): Codec<boolean> {
  return {
    read: (text) => (text === on || text === off ? text === on : fallback),
    write: (value) => (value ? on : off),
  };
}

type Check<T> = readonly T[] | ((value: T) => boolean);

/** A JSON object. A field that is missing, of another type or fails its check takes its default. */
export function record<T extends object>(
  defaults: T,
  checks: { [Key in keyof T]?: Check<T[Key]> } = {},
): Codec<T> {
  function accepts<Key extends keyof T>(key: Key, value: T[Key]) {
    const check: Check<T[Key]> | undefined = checks[key];
    if (typeof value !== typeof defaults[key]) return false;
    return typeof check === "function" ? check(value) : (check?.includes(value) ?? true);
  }
  return {
    read(text) {
      const found = parseObject(text) as T;
      const value = { ...defaults };
      for (const key in defaults) if (accepts(key, found[key])) value[key] = found[key];
      return value;
    },
    write: JSON.stringify,
  };
}

function parseObject(text = "{}"): object {
  try {
    return Object(JSON.parse(text));
  } catch {
    return {};
  }
}
