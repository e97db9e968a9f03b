import { LoaderCircle } from "lucide-react";
import { classes } from "@/lib/classes";
import "./Progress.css";

export function Spinner() {
  return <LoaderCircle className="spinner" aria-hidden />;
}

/** `share` runs from 0 to 1; without it the bar only shows that work goes on. */
export function ProgressBar({ label, share }: { label: string; share?: number }) {
  const percent = share === undefined ? undefined : Math.round(Math.min(1, share || 0) * 100);
  return (
    <div
      className={classes("progress", percent === undefined && "progress-unknown")}
      role="progressbar"
      aria-label={label}
      aria-valuenow={percent}
    >
      <div style={{ width: `${percent ?? 35}%` }} />
    </div>
  );
}
