import { CircleAlert, CircleCheck, Info, TriangleAlert } from "lucide-react";
import type { ReactNode } from "react";
import { classes } from "@/lib/classes";
import "./Notice.css";

const ICONS = { info: Info, success: CircleCheck, warning: TriangleAlert, error: CircleAlert };
export type Tone = keyof typeof ICONS;

interface Props {
  tone?: Tone;
  actions?: ReactNode;
  className?: string;
  children: ReactNode;
}

/** A message in the flow of a screen, with the buttons that answer it. */
export function Notice({ tone = "info", actions, className, children }: Props) {
  const Icon = ICONS[tone];
  return (
    <div
      className={classes("notice", `notice-${tone}`, className)}
      role={tone === "error" ? "alert" : "status"}
    >
      <Icon aria-hidden />
      <div className="notice-text">{children}</div>
      {actions}
    </div>
  );
}
