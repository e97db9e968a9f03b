import type { ImportSourceDto, SourcePlanDto, StartModeDto } from "@/ipc";
import { plural } from "@/lib/format";
import { Field, Notice, Segmented } from "@/ui";
import { BackupRow } from "./BackupRow";
import { LocationRow } from "./LocationRow";
import { useCopyOptions, useDestination } from "./locations";

const MODES = [
  { value: "in_place", label: "Leave in place" },
  { value: "copy", label: "Copy to the library" },
] as const;

/** What is on a card beside its photos. */
export const otherFilesOf = (plan: SourcePlanDto) =>
  Number(plan.videos) + Number(plan.unsupported_stills) + Number(plan.other_files);

function CardNotes({ plan }: { plan: SourcePlanDto }) {
  const copiesOthers = useCopyOptions()?.copy_other ?? true;
  const others = plural(otherFilesOf(plan), "video or other file", "videos and other files");
  return (
    <>
      {Number(plan.likely_duplicates) > 0 && (
        <Notice>
          {plural(plan.likely_duplicates, "photo file seems", "photo files seem")} to be in your
          library already. Only exact matches are skipped.
        </Notice>
      )}
      {otherFilesOf(plan) > 0 &&
        (copiesOthers ? (
          <Notice>{others} will be copied too, into a folder named Other.</Notice>
        ) : (
          <Notice tone="warning">{others} will stay on the card only.</Notice>
        ))}
    </>
  );
}

interface Props {
  source: ImportSourceDto;
  plan: SourcePlanDto | undefined;
  where: StartModeDto;
  onChange(where: StartModeDto): void;
}

/** Whether the photos stay or are copied, and where to. A card, and a folder on one, are always copied. */
export function WhereFields({ source, plan, where, onChange }: Props) {
  const destination = useDestination(source.token);
  const sources = [source.token];
  return (
    <>
      {!source.card && !source.on_card && !source.in_library && (
        <Field label="Where">
          <Segmented<StartModeDto>
            label="Where"
            options={MODES}
            value={where}
            onChange={onChange}
          />
        </Field>
      )}
      {where === "copy" && (
        <div>
          {destination && <LocationRow location={destination.location} sources={sources} />}
          <BackupRow sources={sources} />
        </div>
      )}
      {source.card && plan && <CardNotes plan={plan} />}
    </>
  );
}
