import { Tooltip as Radix } from "radix-ui";
import type { ReactElement } from "react";
import { Keys } from "./Keys";
import "./Tooltip.css";

interface Props {
  label: string;
  keys?: readonly string[];
  children: ReactElement;
}

export function Tooltip({ label, keys, children }: Props) {
  return (
    <Radix.Provider delayDuration={500} disableHoverableContent>
      <Radix.Root>
        {/* Focus handed back by a menu or dialog should not raise a tip that swallows Escape. */}
        <Radix.Trigger asChild onFocus={(event) => event.preventDefault()}>
          {children}
        </Radix.Trigger>
        <Radix.Portal>
          <Radix.Content className="tooltip" sideOffset={6} collisionPadding={8}>
            {label}
            {keys && <Keys keys={keys} />}
          </Radix.Content>
        </Radix.Portal>
      </Radix.Root>
    </Radix.Provider>
  );
}
