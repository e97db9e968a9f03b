import { Dialog, Keys } from "@/ui";
import { keysOf } from "./chords";
import { ACTION_GROUPS, ACTIONS, type ActionName } from "./table";
import "./ShortcutSheet.css";

const listed = (name: ActionName) => !ACTIONS[name].unlisted;
const inMenuOnly = (name: ActionName) => ACTIONS[name].inMenu && !keysOf(name);

function ShortcutRow({ name }: { name: ActionName }) {
  const keys = keysOf(name);
  return (
    <li>
      {ACTIONS[name].label.replace("…", "")}
      {keys && <Keys keys={keys} />}
    </li>
  );
}

function Group({ title, names }: { title: string; names: ActionName[] }) {
  if (names.length === 0) return null;
  return (
    <section>
      <h3>{title}</h3>
      <ul>
        {names.map((name) => (
          <ShortcutRow key={name} name={name} />
        ))}
      </ul>
    </section>
  );
}

/** Every action with its keys; those without keys, under the menu that reaches them. */
export function ShortcutSheet({ onClose }: { onClose(): void }) {
  const groups = Object.entries(ACTION_GROUPS).map(
    ([title, actions]) => [title, (Object.keys(actions) as ActionName[]).filter(listed)] as const,
  );
  const menuKeys = keysOf("app.cmdPalette");
  return (
    <Dialog title="Keyboard shortcuts" size="large" onClose={onClose}>
      <div className="shortcuts" tabIndex={-1} data-autofocus>
        {groups.map(([title, names]) => (
          <Group key={title} title={title} names={names.filter((name) => keysOf(name))} />
        ))}
        <section>
          <h3>In Search and commands {menuKeys && <Keys keys={menuKeys} />}</h3>
          <ul>
            {groups
              .flatMap(([, names]) => names.filter(inMenuOnly))
              .map((name) => (
                <ShortcutRow key={name} name={name} />
              ))}
          </ul>
        </section>
      </div>
    </Dialog>
  );
}
