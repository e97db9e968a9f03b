import type { HandoffPrepared, HandoffTarget } from "@/ipc";
import { plural } from "@/lib/format";
import { useStore } from "@/lib/store";
import { Button, Notice } from "@/ui";
import { choices, choose } from "./choices";

/** How each hand-off that copies the originals as they are says so. */
const COPIES: Partial<Record<HandoffTarget, string>> = {
  package: "a package copies",
  selects: "Selects copy",
};

/** The photos that will not arrive as the user may expect, and what to do about it. */
export function PlanNotes({
  plan,
  forLightroom,
  takingEdited,
  onTakeEdited,
}: {
  plan: HandoffPrepared;
  forLightroom: boolean;
  takingEdited: boolean;
  onTakeEdited(): void;
}) {
  const { counts } = plan;
  const unembeddable = Number(counts.unsupported_embedded_xmp);
  const unwalkable = Number(counts.unwalkable_headers ?? 0);
  const undecodable = Number(counts.undecodable_jpegs ?? 0);
  const rawLimited = Number(counts.raw_metadata_limited ?? 0);
  const edited = Number(counts.edited_since_import);
  const replaced = Number(counts.changed_since_import) - edited;
  const blocked =
    Number(counts.blocked) -
    unembeddable -
    unwalkable -
    undecodable -
    rawLimited -
    edited -
    replaced;
  const unread = Number(counts.jpeg_only_limitations);
  const damaged = Number(counts.damaged ?? 0);
  const { target, embedXmp, genericSidecar } = useStore(choices);
  // A package copies the files as they are, so only XMP can tell the editor of a rotation; Selects
  // are a package into the shoot's folder.
  const copies = COPIES[target];
  const rotatedUnsaid = copies && !embedXmp && !genericSidecar ? Number(counts.rotated) : 0;
  const toPackage = (
    <Button
      size="small"
      onClick={() => choose({ target: "package", embedXmp: true, existingXmp: "use_generated" })}
    >
      Make a package
    </Button>
  );
  return (
    <>
      {plan.offer_package && (
        <Notice tone="warning" actions={toPackage}>
          {plural(counts.existing_sidecar_skips, "photo has", "photos have")} a sidecar already,
          which stays as it is. A package can carry your decisions instead.
        </Notice>
      )}
      {unread > 0 && (
        <Notice actions={forLightroom && !plan.offer_package && toPackage}>
          Lightroom reads sidecars only beside camera RAW files, so {plural(unread, "photo")}{" "}
          without one will not show the decision unless it is embedded in their files.
        </Notice>
      )}
      {rotatedUnsaid > 0 && (
        <Notice
          tone="warning"
          actions={
            <>
              <Button size="small" onClick={() => choose({ embedXmp: true })}>
                Embed in the copies
              </Button>
              <Button size="small" onClick={() => choose({ genericSidecar: true })}>
                Add sidecars
              </Button>
            </>
          }
        >
          {plural(rotatedUnsaid, "photo is", "photos are")} rotated here, but {copies} the files
          unchanged: without decisions embedded in the copies or a sidecar beside them, an editor
          shows {rotatedUnsaid === 1 ? "it" : "them"} unrotated.
        </Notice>
      )}
      {unembeddable > 0 && (
        <Notice tone="warning">
          {plural(unembeddable, "photo is", "photos are")} in a format that cannot hold embedded
          decisions. Turn embedding off to include them.
        </Notice>
      )}
      {unwalkable > 0 && (
        <Notice tone="warning">
          {plural(unwalkable, "photo has", "photos have")} a JPEG whose headers are too damaged to
          embed decisions in, and will be left out. Turn embedding off to hand{" "}
          {unwalkable === 1 ? "it" : "them"} off as {unwalkable === 1 ? "it is" : "they are"}.
        </Notice>
      )}
      {undecodable > 0 && (
        <Notice tone="warning">
          {plural(undecodable, "JPEG has", "JPEGs have")} headers too damaged to be read, and will
          be left out: no JPEG can be made from {undecodable === 1 ? "it" : "them"}.
        </Notice>
      )}
      {rawLimited > 0 && (
        <Notice tone="warning">
          {plural(rawLimited, "RAW file", "RAW files")} cannot keep{" "}
          {rawLimited === 1 ? "its" : "their"} metadata as this preset asks, and will be left out.
          Choose a preset whose Metadata is “No metadata” to include{" "}
          {rawLimited === 1 ? "it" : "them"}.
        </Notice>
      )}
      {edited > 0 && (
        <Notice
          tone="warning"
          actions={
            <Button size="small" busy={takingEdited} onClick={onTakeEdited}>
              Hand off as {edited === 1 ? "it is" : "they are"} now
            </Button>
          }
        >
          The {edited === 1 ? "original" : "originals"} of {plural(edited, "photo")}{" "}
          {edited === 1 ? "was" : "were"} edited in another program after import: the same picture,
          taken at the same moment, in a file that has changed since.{" "}
          {edited === 1 ? "It is" : "They are"} left out until you hand{" "}
          {edited === 1 ? "it" : "them"} off as {edited === 1 ? "it is" : "they are"} now.
        </Notice>
      )}
      {replaced > 0 && (
        <Notice tone="warning">
          {plural(replaced, "photo has", "photos have")} changed since import and will be left out:
          the file where the original was is not the photo imported.
        </Notice>
      )}
      {damaged > 0 && (
        <Notice tone="warning">
          {plural(damaged, "photo is", "photos are")} damaged: only part of{" "}
          {damaged === 1 ? "its file" : "their files"} can be read, and{" "}
          {damaged === 1 ? "its JPEG" : "their JPEGs"} will be made from that part, as the grid
          shows {damaged === 1 ? "it" : "them"}, where the damage leaves enough to make one.
        </Notice>
      )}
      {blocked > 0 && (
        <Notice tone="warning">
          {plural(blocked, "photo is", "photos are")} blocked and will be left out: a file is
          missing or offline, is not of the chosen kind, or has no usable name.
        </Notice>
      )}
    </>
  );
}
