import { toastFailure } from "@/ui";
import { SavedValue } from "./preference";

/** A value with commands of its own. It holds `fallback` until `load` has answered. */
export class Setting<T> extends SavedValue<T> {
  constructor(
    fallback: T,
    private readonly read: () => Promise<T>,
    save: (value: T) => Promise<unknown>,
  ) {
    super(fallback, save);
  }

  load = () => {
    this.read().then((value) => this.adopt(value), toastFailure("A setting could not be read"));
  };
}
