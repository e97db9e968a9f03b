import { ChevronDown } from "lucide-react";
import { RadioGroup, Slider as RadixSlider, Switch as RadixSwitch } from "radix-ui";
import { type ComponentProps, type ReactNode, useRef } from "react";
import { classes } from "@/lib/classes";
import { Button } from "./Button";
import { Menu } from "./Menu";
import "./fields.css";

interface Control<T> {
  label: string;
  value: T;
  onChange(value: T): void;
  disabled?: boolean;
}

export interface Option<T> {
  value: T;
  label: string;
  /** Shown in place of the label. */
  content?: ReactNode;
}

type Choice<T> = Control<T> & { options: readonly Option<T>[] };

export function TextField({ className, ...rest }: ComponentProps<"input">) {
  return (
    <input
      className={classes("text-field", className)}
      spellCheck={false}
      autoComplete="off"
      {...rest}
    />
  );
}

export function Switch({ label, value, onChange, disabled }: Control<boolean>) {
  return (
    <RadixSwitch.Root
      className="switch"
      aria-label={label}
      checked={value}
      disabled={disabled}
      onCheckedChange={onChange}
    >
      <RadixSwitch.Thumb />
    </RadixSwitch.Root>
  );
}

/** A choice among a few options that are all in view. */
export function Segmented<T extends string | number>(props: Choice<T>) {
  const { label, value, options, onChange, disabled } = props;
  return (
    <RadioGroup.Root
      className="segmented"
      aria-label={label}
      value={String(value)}
      disabled={disabled}
      onValueChange={(chosen) => {
        const option = options.find((candidate) => String(candidate.value) === chosen);
        if (option) onChange(option.value);
      }}
    >
      {options.map((option) => (
        <RadioGroup.Item key={option.value} value={String(option.value)} aria-label={option.label}>
          {option.content ?? option.label}
        </RadioGroup.Item>
      ))}
    </RadioGroup.Root>
  );
}

/** A choice among many options. */
export function Select<T>({ label, value, options, onChange, disabled }: Choice<T>) {
  const current = options.find((option) => option.value === value)?.label ?? "";
  const items = () =>
    options.map((option) => ({
      label: option.label,
      checked: option.value === value,
      run: () => onChange(option.value),
    }));
  return (
    <Menu groups={() => [items()]}>
      <Button className="select" aria-label={`${label}: ${current}`} disabled={disabled}>
        <span className="truncate">{current}</span>
        <ChevronDown aria-hidden />
      </Button>
    </Menu>
  );
}

type SliderProps = Control<number> & { min: number; max: number; step?: number };

export function Slider({ label, value, onChange, ...range }: SliderProps) {
  return (
    <RadixSlider.Root
      className="slider"
      value={[value]}
      onValueChange={([moved = value]) => onChange(moved)}
      {...range}
    >
      <RadixSlider.Track className="slider-track" />
      <RadixSlider.Thumb className="slider-thumb" aria-label={label} />
    </RadixSlider.Root>
  );
}

/** A setting's name and explanation, with its control at the end of the line. */
export function SettingRow(props: { title: string; hint?: ReactNode; children: ReactNode }) {
  return (
    <div className="setting-row">
      <div className="spacer">
        <div>{props.title}</div>
        {props.hint && <div className="setting-hint">{props.hint}</div>}
      </div>
      {props.children}
    </div>
  );
}

/** A caption above a line of controls. Put several in an element of the class `form`. */
export function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <fieldset className="field">
      <legend>{label}</legend>
      <div>{children}</div>
    </fieldset>
  );
}

interface InlineNameProps {
  label: string;
  value: string;
  /** Gets the new name, or nothing when it was cancelled, emptied or left as it was. */
  onDone(name?: string): void;
}

/** Edits a name where it stands. Enter or leaving the field keeps it; Escape does not. */
export function InlineName({ label, value, onDone }: InlineNameProps) {
  const done = useRef(false);
  function finish(text: string) {
    if (done.current) return;
    done.current = true;
    const name = text.trim();
    onDone(name && name !== value ? name : undefined);
  }
  return (
    <TextField
      autoFocus
      aria-label={label}
      defaultValue={value}
      onFocus={(event) => event.target.select()}
      onBlur={(event) => finish(event.target.value)}
      onKeyDown={(event) => {
        if (event.key !== "Enter" && event.key !== "Escape") return;
        event.preventDefault();
        finish(event.key === "Enter" ? event.currentTarget.value : value);
      }}
    />
  );
}

export function SwitchRow({ hint, ...control }: Control<boolean> & { hint?: ReactNode }) {
  return (
    <SettingRow title={control.label} hint={hint}>
      <Switch {...control} />
    </SettingRow>
  );
}
