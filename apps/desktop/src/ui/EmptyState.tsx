import { type LucideIcon, TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";
import { errorMessage } from "@/ipc";
import { Button } from "./Button";
import { Spinner } from "./Progress";
import "./EmptyState.css";

interface Props {
  icon?: LucideIcon;
  title: string;
  text?: ReactNode;
  /** The next step. */
  children?: ReactNode;
}

export function EmptyState({ icon: Icon, title, text, children }: Props) {
  return (
    <div className="empty-state">
      {Icon && <Icon className="empty-state-icon" aria-hidden />}
      <h2>{title}</h2>
      {text && <p className="soft">{text}</p>}
      {children && <div className="empty-state-actions">{children}</div>}
    </div>
  );
}

/** Appears only after a moment, so that a quick answer never flashes it. */
export function LoadingState({ label }: { label: string }) {
  return (
    <div className="empty-state empty-state-loading" role="status">
      <Spinner />
      {label}
    </div>
  );
}

export function FailedState(props: { title: string; error: unknown; onRetry(): void }) {
  return (
    <EmptyState icon={TriangleAlert} title={props.title} text={errorMessage(props.error)}>
      <Button onClick={() => props.onRetry()}>Try again</Button>
    </EmptyState>
  );
}
