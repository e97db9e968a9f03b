import type { ReactNode } from "react";
import { Store, useStore } from "@/lib/store";
import { Button } from "./Button";
import { Dialog } from "./Dialog";
import { ErrorBoundary } from "./ErrorBoundary";

interface Sheet {
  id: number;
  content: ReactNode;
  close(): void;
}

const sheets = new Store<readonly Sheet[]>([]);
let lastId = 0;

/** Whether a dialog is open above the view, which then has the user's attention no longer. */
export function isSheetOpen() {
  return sheets.get().length > 0;
}

/** Shows a dialog above whatever is open, from anywhere. Returns the function that closes it. */
export function openSheet(render: (close: () => void) => ReactNode) {
  const id = ++lastId;
  const close = () => sheets.update((open) => open.filter((sheet) => sheet.id !== id));
  sheets.update((open) => [...open, { id, content: render(close), close }]);
  return close;
}

interface Question {
  title: string;
  /** What will happen. */
  description: ReactNode;
  confirmLabel: string;
  danger?: boolean;
  details?: ReactNode;
}

/** Asks before doing something. A dangerous question starts with the focus on Cancel. */
export function confirm({ title, description, confirmLabel, danger, details }: Question) {
  return new Promise<boolean>((resolve) => {
    const answer = (confirmed: boolean) => () => {
      close();
      resolve(confirmed);
    };
    const footer = (
      <>
        <Button data-autofocus={danger || undefined} onClick={answer(false)}>
          Cancel
        </Button>
        <Button data-autofocus variant={danger ? "danger" : "primary"} onClick={answer(true)}>
          {confirmLabel}
        </Button>
      </>
    );
    const close = openSheet(() => (
      <Dialog title={title} description={description} footer={footer} onClose={answer(false)}>
        {details}
      </Dialog>
    ));
  });
}

export function SheetHost() {
  return useStore(sheets).map(({ id, content, close }) => (
    <ErrorBoundary
      key={id}
      area="sheets"
      frame={(notice) => (
        <Dialog title="Something went wrong" onClose={close}>
          {notice}
        </Dialog>
      )}
    >
      {content}
    </ErrorBoundary>
  ));
}
