import { RadioGroup } from "radix-ui";
import { rereadCatalog } from "@/features/library/catalog";
import { cullState, shootDay } from "@/features/shoots/queries";
import { invoke, type SetShootDetailsDto, type ShootColorDto, type ShootDto } from "@/ipc";
import { Field, TextField, toastFailure } from "@/ui";
import { Facts } from "./Facts";
import "@/features/shoots/swatch.css";

const COLORS: ShootColorDto[] = [
  "gray",
  "red",
  "orange",
  "yellow",
  "green",
  "blue",
  "purple",
  "pink",
];
const KEEP = { kind: "keep" } as const;

function save(shoot_uid: string, change: Partial<SetShootDetailsDto>) {
  const request = { shoot_uid, description: KEEP, genre: KEEP, color: null, ...change };
  invoke("catalog_set_shoot_details", { request }).then(
    rereadCatalog,
    toastFailure("The shoot could not be changed"),
  );
}

interface NoteProps {
  shoot: ShootDto;
  field: "description" | "genre";
  label: string;
  example: string;
}

/** Saved on leaving the field. */
function Note({ shoot, field, label, example }: NoteProps) {
  const stored = shoot[field] ?? "";
  function commit(value: string) {
    if (value === stored) return;
    save(shoot.id, { [field]: value ? { kind: "set", value } : { kind: "clear" } });
  }
  return (
    <Field label={label}>
      <TextField
        key={stored}
        aria-label={label}
        placeholder={example}
        defaultValue={stored}
        onBlur={(event) => commit(event.target.value.trim())}
        onKeyDown={(event) => {
          if (event.key !== "Escape" && event.key !== "Enter") return;
          event.preventDefault();
          if (event.key === "Escape") event.currentTarget.value = stored;
          event.currentTarget.blur();
        }}
      />
    </Field>
  );
}

export function ShootDetails({ shoot }: { shoot: ShootDto }) {
  return (
    <>
      <Facts
        facts={[
          ["Date", shootDay(shoot)],
          ["State", cullState(shoot.cull)],
        ]}
      />
      <div className="details-part form">
        <Note
          shoot={shoot}
          field="description"
          label="Description"
          example="Who, where, for whom"
        />
        <Note shoot={shoot} field="genre" label="Genre" example="Wedding, portrait, travel" />
        <Field label="Colour">
          <RadioGroup.Root
            className="details-colors"
            aria-label="Colour"
            value={shoot.color ?? "gray"}
            onValueChange={(color) => save(shoot.id, { color: color as ShootColorDto })}
          >
            {COLORS.map((color) => (
              <RadioGroup.Item
                key={color}
                value={color}
                className="swatch"
                data-color={color}
                aria-label={color}
              />
            ))}
          </RadioGroup.Root>
        </Field>
      </div>
    </>
  );
}
