import { Toolbar } from "radix-ui";
import { useStore } from "@/lib/store";
import { Button, type ButtonProps, IconButton, type MenuItem, Tooltip } from "@/ui";
import { keysOf, singleKeyShortcuts } from "./chords";
import { isOffered, runAction, useOffered, type Via } from "./registry";
import { ACTIONS, type ActionName } from "./table";

/** A button for an action: its icon alone, or with `children` as its text. */
export function ActionButton({ action, ...rest }: ButtonProps & { action: ActionName }) {
  useStore(singleKeyShortcuts);
  const tip = { label: ACTIONS[action].label, keys: keysOf(action) };
  const button = { ...rest, disabled: !useOffered(action) || rest.disabled };
  const onClick = () => runAction(action, "button");
  if (!rest.children) return <IconButton {...tip} {...button} onClick={onClick} />;
  return (
    <Tooltip {...tip}>
      <Button {...button} onClick={onClick} />
    </Tooltip>
  );
}

/** The menu item for an action, or nothing while it is not on offer. */
export function actionItem(action: ActionName, extra?: Partial<MenuItem>, via: Via = "menu") {
  const item = { label: ACTIONS[action].label, keys: keysOf(action) };
  return isOffered(action) && { ...item, run: () => runAction(action, via), ...extra };
}

/** An `ActionButton` that the arrow keys of its toolbar reach. */
export function ToolbarAction(props: ButtonProps & { action: ActionName }) {
  return (
    <Toolbar.Button asChild disabled={!useOffered(props.action)}>
      <ActionButton {...props} />
    </Toolbar.Button>
  );
}
