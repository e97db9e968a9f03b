import { ProgressBar } from "@/ui";
import "./WelcomeLayout.css";

/** How far a catalog has come in being updated for this version, in a bar and in words. */
export function UpgradeProgress({ label, share }: { label: string; share?: number }) {
  return (
    <div className="welcome-progress">
      <ProgressBar label={label} share={share} />
      <span>{label}…</span>
    </div>
  );
}
