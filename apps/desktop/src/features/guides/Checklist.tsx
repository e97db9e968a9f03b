import { Check, ChevronDown, ChevronRight, X } from "lucide-react";
import { ActionButton } from "@/actions";
import { classes } from "@/lib/classes";
import { IconButton } from "@/ui";
import { changeGuides, useGuides, useLibraryFacts } from "./guides";
import "./guides.css";

const VERDICTS_WANTED = 3;

/** The first steps with Vorlen, ticked off as the library shows them done. */
export function Checklist() {
  const state = useGuides();
  const facts = useLibraryFacts();
  if (!state || !facts || state.checklistHidden) return null;
  const items = [
    {
      label: "Bring in photos",
      done: facts.ownPhotoCount > 0 || state.firstRunSample === "imported",
      action: "sidebar.import" as const,
    },
    {
      label: `Decide on ${VERDICTS_WANTED} photos`,
      done: facts.verdictCount >= VERDICTS_WANTED,
      action: "header.continue" as const,
    },
    { label: "Hand off your picks", done: facts.hasHandoff, action: "header.handoff" as const },
  ];
  const left = items.filter((item) => !item.done).length;
  const collapsed = state.checklistCollapsed;
  const toggle = () => void changeGuides({ kind: "checklist_collapsed", collapsed: !collapsed });
  return (
    <section className="checklist" aria-label="Getting started">
      <div className="checklist-title">
        <IconButton
          label={collapsed ? "Show the steps" : "Hide the steps"}
          size="small"
          icon={collapsed ? ChevronRight : ChevronDown}
          onClick={toggle}
        />
        <span className="truncate">
          {left === 0 ? "You are all set" : `Getting started · ${items.length - left} of 3`}
        </span>
        <IconButton
          label="Close the checklist"
          size="small"
          icon={X}
          onClick={() => void changeGuides({ kind: "checklist_hidden", hidden: true })}
        />
      </div>
      {!collapsed && (
        <ol>
          {items.map((item) => (
            <li key={item.label} className={classes(item.done && "checklist-done")}>
              <span className="checklist-mark" aria-hidden>
                {item.done && <Check />}
              </span>
              {item.done ? (
                <span>
                  {item.label}
                  <span className="visually-hidden"> (done)</span>
                </span>
              ) : (
                <ActionButton action={item.action} variant="quiet" size="small">
                  {item.label}
                </ActionButton>
              )}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
