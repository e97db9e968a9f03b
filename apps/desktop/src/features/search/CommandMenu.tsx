import { Command } from "cmdk";
import { Search } from "lucide-react";
import { useState } from "react";
import { runAction, useActions } from "@/actions";
import { gridElement } from "@/features/grid/Grid";
import { goToShoot, navigation } from "@/features/library/navigation";
import { useShoots } from "@/features/shoots/queries";
import { pickShoot } from "@/features/shoots/ShootPicker";
import { errorMessage } from "@/ipc";
import { sentence } from "@/lib/format";
import { report } from "@/reporting";
import { Dialog, Keys, Notice, openSheet } from "@/ui";
import {
  commandEntries,
  type Entry,
  inOrder,
  sectionEntries,
  shootEntries,
  suggestionEntries,
} from "./entries";
import { goToSearch, searchedText } from "./place";
import { useSuggestions } from "./useSuggestions";
import "./search.css";

/** What to do about each complaint of the parser, whose words stand as they are. */
const REMEDIES: Record<string, string> = {
  "unclosed quote": "Close the quote to search for the words together.",
  "invalid phrase escape":
    "Inside quotes, a backslash may only come before a quote or a backslash.",
  "empty field predicate": "Type what to look for after the colon, as in shoot:wedding.",
  "invalid date": "Write a day as 2024-05-31, or a month as 2024-05.",
  "duplicate date predicate": "Search for one date or one range at a time.",
  "date:unknown cannot have a range": "Photos without a date have no range to narrow.",
  "date range is reversed": "Give after: an earlier day than before:.",
  "too many terms": "Search for at most 32 words at a time.",
  "too many structured predicates": "Use at most eight of date:, after: and before:.",
};

function Group({ title, entries, onClose }: { title: string; entries: Entry[]; onClose(): void }) {
  if (entries.length === 0) return null;
  return (
    <Command.Group heading={title}>
      {entries.map(({ id, label, icon: Icon, detail, keys, run }) => (
        <Command.Item
          key={id}
          value={`${title} ${id}`}
          className="menu-item"
          onSelect={() => {
            onClose();
            run();
          }}
        >
          {Icon && <Icon className="menu-icon" aria-hidden />}
          <span className="truncate spacer">{label}</span>
          <span className="menu-keys">{keys ? <Keys keys={keys} /> : detail}</span>
        </Command.Item>
      ))}
    </Command.Group>
  );
}

function CommandMenu({ onClose }: { onClose(): void }) {
  const [text, setText] = useState(searchedText() ?? "");
  // A shoot or a search that it went to has the keys, not what was focused in the place left.
  const [openedOn] = useState(() => navigation.get().here);
  const focusAfter = () => (navigation.get().here === openedOn ? undefined : gridElement());
  const { shoots = [] } = useShoots();
  const { data: suggestions, error, isPlaceholderData } = useSuggestions(text);
  // The answer about earlier text stands in until this text's comes, but its complaint does not:
  // it would hide the search for this text, and the highlight would go below it.
  const syntaxError = isPlaceholderData ? null : suggestions?.syntax_error;
  const problem = error
    ? errorMessage(error)
    : syntaxError && [sentence(syntaxError), REMEDIES[syntaxError]].filter(Boolean).join(" ");
  const search: Entry = {
    id: "search",
    label: `Search for “${text.trim()}”`,
    icon: Search,
    run: () => goToSearch(text),
  };
  const groups = inOrder(
    {
      Photos: text.trim() && !problem ? [search] : [],
      Commands: commandEntries(text),
      Shoots: shootEntries(shoots, text.replace(/^\s*shoot:"?/i, "").replace(/"\s*$/, "")),
      Sections: sectionEntries(text),
      Suggestions: suggestions ? suggestionEntries(suggestions) : [],
    },
    text,
  );
  return (
    <Dialog title="Search and commands" size="medium" onClose={onClose} focusAfter={focusAfter}>
      <Command
        label="Search"
        className="command-menu"
        shouldFilter={false}
        vimBindings={false}
        loop
      >
        <Command.Input
          className="text-field"
          placeholder="A file name, shoot, camera, lens or command"
          data-autofocus
          value={text}
          onValueChange={setText}
          onFocus={(event) => event.target.select()}
        />
        {problem && <Notice tone="warning">{problem}</Notice>}
        <Command.List>
          {Object.entries(groups).map(([title, entries]) => (
            <Group key={title} title={title} entries={entries} onClose={onClose} />
          ))}
        </Command.List>
        <p className="soft">
          Narrow it with file:, shoot:, camera:, lens:, date:2024-05, after: or before:
        </p>
      </Command>
    </Dialog>
  );
}

async function chooseShoot() {
  const shoot = await pickShoot("Go to shoot");
  if (shoot === "new") runAction("sidebar.newShoot", "command_menu");
  else if (shoot) goToShoot(shoot.id);
}

function showCommandMenu() {
  report.event({ name: "command_menu_opened" });
  openSheet((close) => <CommandMenu onClose={close} />);
}

export function useCommandMenu() {
  useActions({
    "app.cmdPalette": showCommandMenu,
    "go-shoot": chooseShoot,
  });
}
