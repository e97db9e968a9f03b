import { type ComponentProps, useId } from "react";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { Notice } from "./Notice";

interface Props extends Omit<ComponentProps<typeof Dialog>, "footer"> {
  submitLabel: string;
  canSubmit: boolean;
  busy: boolean;
  /** Why the last attempt failed. */
  problem: string | null;
  onSubmit(): void;
}

/** A sheet of fields that Enter submits. */
export function FormDialog(props: Props) {
  const { submitLabel, canSubmit, busy, problem, onSubmit, children, ...dialog } = props;
  const form = useId();
  const footer = (
    <>
      <Button onClick={dialog.onClose}>Cancel</Button>
      <Button type="submit" form={form} variant="primary" busy={busy} disabled={!canSubmit}>
        {submitLabel}
      </Button>
    </>
  );
  return (
    <Dialog {...dialog} footer={footer}>
      <form
        id={form}
        className="form"
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit();
        }}
      >
        {children}
      </form>
      {problem && <Notice tone="error">{problem}</Notice>}
    </Dialog>
  );
}
