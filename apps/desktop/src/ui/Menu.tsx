import { Check, type LucideIcon } from "lucide-react";
import { ContextMenu as RadixContext, DropdownMenu as RadixDropdown } from "radix-ui";
import { type ComponentType, type ReactElement, useRef } from "react";
import { classes } from "@/lib/classes";
import "./Menu.css";

export interface MenuItem {
  label: string;
  run(): void;
  icon?: LucideIcon | ComponentType;
  keys?: readonly string[];
  /** Makes the item one of a choice. */
  checked?: boolean;
  disabled?: boolean;
  danger?: boolean;
}

/** Items in groups with a rule between them. Whatever is falsy or empty is left out. */
export type MenuGroups = (MenuItem | false | null | undefined)[][];

interface ItemsProps {
  kit: typeof RadixDropdown | typeof RadixContext;
  groups(): MenuGroups;
  onChoose(item: MenuItem): void;
}

function Items({ kit: { Group, Item }, groups, onChoose }: ItemsProps) {
  const present = groups().map((group) => group.filter((item) => !!item));
  return present
    .filter((group) => group.length > 0)
    .map((group) => (
      <Group key={group[0]?.label} className="menu-group">
        {group.map((item, index) => {
          const { label, keys, checked, disabled, danger } = item;
          const Icon = checked ? Check : item.icon;
          return (
            <Item
              key={`${index} ${label}`}
              className={classes("menu-item", danger && "menu-item-danger")}
              disabled={disabled}
              onSelect={() => onChoose(item)}
              {...(checked !== undefined && { role: "menuitemradio", "aria-checked": checked })}
            >
              <span className="menu-icon">{Icon && <Icon />}</span>
              <span className="truncate spacer">{label}</span>
              {keys && <span className="menu-keys">{keys.join("+")}</span>}
            </Item>
          );
        })}
      </Group>
    ));
}

/** Runs the chosen item once the menu has handed the focus back, so the item may move it on. */
function useChoice() {
  const chosen = useRef<MenuItem>(undefined);
  return {
    onChoose(item: MenuItem) {
      chosen.current = item;
    },
    onCloseAutoFocus() {
      if (chosen.current) queueMicrotask(chosen.current.run);
      chosen.current = undefined;
    },
  };
}

interface Props {
  /** Asked for when the menu opens. */
  groups(): MenuGroups;
  /** The button, or for a context menu the region. */
  children: ReactElement;
}

export function Menu({ groups, align = "end", children }: Props & { align?: "start" | "end" }) {
  const { onChoose, onCloseAutoFocus } = useChoice();
  return (
    <RadixDropdown.Root>
      <RadixDropdown.Trigger asChild>{children}</RadixDropdown.Trigger>
      <RadixDropdown.Portal>
        <RadixDropdown.Content
          className="menu"
          align={align}
          sideOffset={4}
          collisionPadding={8}
          loop
          onCloseAutoFocus={onCloseAutoFocus}
        >
          <Items kit={RadixDropdown} groups={groups} onChoose={onChoose} />
        </RadixDropdown.Content>
      </RadixDropdown.Portal>
    </RadixDropdown.Root>
  );
}

export function ContextMenu({ groups, children }: Props) {
  const { onChoose, onCloseAutoFocus } = useChoice();
  return (
    <RadixContext.Root>
      <RadixContext.Trigger asChild>{children}</RadixContext.Trigger>
      <RadixContext.Portal>
        <RadixContext.Content
          className="menu"
          collisionPadding={8}
          loop
          onCloseAutoFocus={onCloseAutoFocus}
        >
          <Items kit={RadixContext} groups={groups} onChoose={onChoose} />
        </RadixContext.Content>
      </RadixContext.Portal>
    </RadixContext.Root>
  );
}

/** Opens the context menu that surrounds `element`, for the keyboard. */
export function openContextMenu(element: Element) {
  const { left, top, width, height } = element.getBoundingClientRect();
  const position = { clientX: left + width / 2, clientY: top + height / 2 };
  element.dispatchEvent(
    new MouseEvent("contextmenu", { bubbles: true, cancelable: true, ...position }),
  );
}
