import { Command } from "cmdk";
import { Plus } from "lucide-react";
import { useState } from "react";
import { currentShootId } from "@/features/library/navigation";
import type { ShootDto } from "@/ipc";
import { dotted, plural } from "@/lib/format";
import { Dialog, openSheet } from "@/ui";
import { matchingShoots, shootDay, useShoots } from "./queries";
import { ShootCover } from "./ShootCover";
import "./ShootPicker.css";

const MOST_LISTED = 50;

type Target = ShootDto | "new";

function ShootPicker({ title, onDone }: { title: string; onDone(target?: Target): void }) {
  const [text, setText] = useState("");
  const others = useShoots().shoots?.filter((shoot) => shoot.id !== currentShootId()) ?? [];
  return (
    <Dialog title={title} onClose={() => onDone()}>
      <Command label="Shoots" className="shoot-picker" shouldFilter={false} loop>
        <Command.Input
          className="text-field"
          placeholder="Find a shoot"
          data-autofocus
          value={text}
          onValueChange={setText}
        />
        <Command.List>
          {matchingShoots(others, text)
            .slice(0, MOST_LISTED)
            .map((shoot) => (
              <Command.Item
                key={shoot.id}
                value={shoot.id}
                className="menu-item"
                onSelect={() => onDone(shoot)}
              >
                <ShootCover shoot={shoot} />
                <span className="truncate spacer">{shoot.name}</span>
                <span className="menu-keys">
                  {dotted(shootDay(shoot), plural(shoot.photo_count, "photo"))}
                </span>
              </Command.Item>
            ))}
          <Command.Item value="new" className="menu-item" onSelect={() => onDone("new")}>
            <div className="thumb thumb-cover">
              <Plus aria-hidden />
            </div>
            New shoot
          </Command.Item>
        </Command.List>
      </Command>
    </Dialog>
  );
}

/** Asks for a shoot other than the open one. Answers nothing when the user backs out. */
export function pickShoot(title: string) {
  return new Promise<Target | undefined>((resolve) => {
    const done = (target?: Target) => {
      close();
      resolve(target);
    };
    const close = openSheet(() => <ShootPicker title={title} onDone={done} />);
  });
}
