import { CardSim, Folder } from "lucide-react";
import type { ImportSourceDto, SourcePlanDto } from "@/ipc";
import { dotted, formatBytes, formatCount, plural } from "@/lib/format";
import { Notice, Spinner } from "@/ui";

function unsupportedTypes({ unsupported_types: types }: SourcePlanDto) {
  return types
    .map(
      ({ extension, count }) =>
        `${formatCount(count)} ${extension === "other" ? extension : extension.toUpperCase()}`,
    )
    .join(", ");
}

function LeftOut({ plan }: { plan: SourcePlanDto }) {
  const { unsupported, unreadable_directories: unreadable, supported_files } = plan;
  return (
    <>
      {Number(supported_files) === 0 && (
        <Notice tone="warning">There are no RAW or JPEG photos in this folder.</Notice>
      )}
      {Number(unsupported) > 0 && (
        <Notice>
          {plural(unsupported, "file")} that Vorlen cannot read will be left out:{" "}
          {unsupportedTypes(plan)}.
        </Notice>
      )}
      {Number(unreadable) > 0 && (
        <Notice tone="warning">
          {plural(unreadable, "folder")} could not be read and will be left out.
        </Notice>
      )}
    </>
  );
}

/** The folders that hold the photos, not those that only lead to them, as a card's DCIM. */
function contents(plan: SourcePlanDto) {
  const { photo_folders, already_imported, symlinks, hidden } = plan;
  return dotted(
    Number(photo_folders) > 1 && `in ${plural(photo_folders, "folder")}`,
    Number(already_imported) > 0 && `${formatCount(already_imported)} already imported`,
    Number(symlinks) + Number(hidden) > 0 &&
      `${formatCount(Number(symlinks) + Number(hidden))} hidden or linked skipped`,
  );
}

/** Where the source is, unless that would only repeat its name, as for a card's own folder. */
function whereItIs({ display_name, location_segments, card }: ImportSourceDto) {
  if (location_segments.join("/") !== display_name) return location_segments.join(" › ");
  if (!card) return "";
  return card.size_bytes ? `${formatBytes(card.size_bytes)} card` : "Card";
}

interface Props {
  source: ImportSourceDto;
  plan: SourcePlanDto | undefined;
  counting: boolean;
}

/** Where the photos come from, how many there are, and what will be left out. */
export function PlanSummary({ source, plan, counting }: Props) {
  return (
    <>
      <div className="import-source">
        {source.card ? <CardSim aria-hidden /> : <Folder aria-hidden />}
        <div className="truncate spacer">
          <h3 className="truncate">{source.display_name}</h3>
          <div className="truncate setting-hint">{whereItIs(source)}</div>
        </div>
        {counting && <Spinner />}
        {plan && (
          <div className="import-count">
            <strong>{plural(plan.supported_files, "photo file")}</strong>
            <div className="setting-hint">{contents(plan)}</div>
          </div>
        )}
      </div>
      {plan && <LeftOut plan={plan} />}
    </>
  );
}
