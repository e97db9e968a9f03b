import { Dialog, Keys } from "@/ui";
import { keysOf } from "./chords";
import { ACTION_GROUPS, ACTIONS, type ActionName } from "./table";
import "./ShortcutSheet.css";

function ShortcutRow({ name }: { name: ActionName }) {
  const keys = keysOf(name);
  if (!keys || ACTIONS[name].unlisted) return null;
  return (
    <li>
      {ACTIONS[name].label.replace("…", "")}
      <Keys keys={keys} />
    </li>
  );
}

export function ShortcutSheet({ onClose }: { onClose(): void }) {
  return (
    <Dialog title="Keyboard shortcuts" size="large" onClose={onClose}>
      <div className="shortcuts" tabIndex={-1} data-autofocus>
        {Object.entries(ACTION_GROUPS).map(([title, actions]) => (
          <section key={title}>
            <h3>{title}</h3>
            <ul>
              {(Object.keys(actions) as ActionName[]).map((name) => (
                <ShortcutRow key={name} name={name} />
              ))}
            </ul>
          </section>
        ))}
      </div>
    </Dialog>
  );
}
