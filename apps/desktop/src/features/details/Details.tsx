import { X } from "lucide-react";
import { ActionButton, useActions } from "@/actions";
import { useShootId } from "@/features/library/navigation";
import { cullCounts, selection, usePhotos } from "@/features/photos/view";
import { useShoot } from "@/features/shoots/queries";
import { useObserved, useStore } from "@/lib/store";
import { flag, Preference } from "@/preferences";
import { report } from "@/reporting";
import { PhotoDetails } from "./PhotoDetails";
import { SelectionDetails } from "./SelectionDetails";
import { ShootDetails } from "./ShootDetails";
import { Tally } from "./Tally";
import "./Details.css";

export const detailsOpen = new Preference("vorlen.details.open", flag(false)).whenSaved((enabled) =>
  report.event({ name: "details_toggled", enabled }),
);

function Subject() {
  const { current } = usePhotos();
  const marked = useObserved(selection, () => selection.marked);
  const shoot = useShoot(useShootId());
  if (marked && marked.size > 0) return <SelectionDetails ids={marked} />;
  if (current && !marked) return <PhotoDetails photo={current} />;
  return (
    <>
      <div className="details-part">
        <h3>{shoot?.name ?? "All photos"}</h3>
        <Tally counts={cullCounts()} />
      </div>
      {shoot && <ShootDetails key={shoot.id} shoot={shoot} />}
    </>
  );
}

/** The facts of what is selected: one photo, many, or else the open shoot. */
export function Details() {
  const open = useStore(detailsOpen);
  useActions({ "details.toggle": () => detailsOpen.choose(!open) });
  if (!open) return null;
  return (
    <aside className="details" aria-label="Details">
      <header>
        <h2>Details</h2>
        <ActionButton action="details.toggle" icon={X} />
      </header>
      <div className="details-body">
        <Subject />
      </div>
    </aside>
  );
}
