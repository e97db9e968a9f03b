import { type ComponentProps, useId } from "react";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { Notice } from "./Notice";

interface Props extends Omit<ComponentProps<typeof Dialog>, "footer"> {
  submitLabel: string;
  /** What is still wanted before it can be submitted, said beside the greyed button; none once it can. */
  unready?: string;
  busy: boolean;
  /** Why the last attempt failed. */
  problem: string | null;
  onSubmit(): void;
}

/** A sheet of fields that Enter submits. */
export function FormDialog(props: Props) {
  const { submitLabel, unready, busy, problem, onSubmit, children, ...dialog } = props;
  const form = useId();
  const why = useId();
  const footer = (
    <>
      {unready && (
        <span id={why} className="setting-hint spacer">
          {unready}
        </span>
      )}
      <Button onClick={dialog.onClose}>Cancel</Button>
      <Button
        type="submit"
        form={form}
        variant="primary"
        busy={busy}
        disabled={!!unready}
        aria-describedby={unready ? why : undefined}
      >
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
