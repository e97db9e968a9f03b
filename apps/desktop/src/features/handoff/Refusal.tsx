import { Button, Notice } from "@/ui";
import { explain } from "./messages";

interface Props {
  error: unknown;
  onRetry?(): void;
  /** What did not happen. */
  children?: string;
}

export function Refusal({ error, onRetry, children }: Props) {
  const retry = onRetry && (
    <Button size="small" onClick={() => onRetry()}>
      Try again
    </Button>
  );
  return (
    <Notice tone="error" actions={retry}>
      {children} {explain(error)}
    </Notice>
  );
}
