import { Keyboard, Settings } from "lucide-react";
import type { ReactNode } from "react";
import { ActionButton } from "@/actions";
import { classes } from "@/lib/classes";
import "./WelcomeLayout.css";

const SETS = [1, 2, 3];
const FRAMES = ["01", "02", "03", "04", "07", "09", "12", "14"];

function Pictures() {
  return (
    <div className="welcome-pictures" aria-hidden>
      <img className="welcome-hero" src="/welcome/hero-01@2x.webp" alt="" />
      {SETS.map((set) => (
        <div key={set} className="welcome-strip">
          {FRAMES.map((frame) => (
            <img key={frame} src={`/welcome/set${set}-${frame}.webp`} alt="" />
          ))}
        </div>
      ))}
    </div>
  );
}

interface Props {
  title: string;
  text: ReactNode;
  /** Stays unseen for a moment, since it will probably be replaced at once. */
  delayed?: boolean;
  children?: ReactNode;
}

/** The window while no library is open: one message and its next step, beside the pictures. */
export function WelcomeLayout({ title, text, delayed, children }: Props) {
  return (
    <main className={classes("welcome", delayed && "welcome-delayed")}>
      <div className="welcome-column">
        <div className="welcome-brand">
          <img src="/icon.svg" alt="" />
          Vorlen
        </div>
        <div className="welcome-message">
          <h1>{title}</h1>
          <p className="welcome-text">{text}</p>
          {children}
        </div>
        <div className="welcome-footer">
          <ActionButton action="app.settings" icon={Settings} />
          <ActionButton action="app.shortcuts" icon={Keyboard} />
        </div>
      </div>
      <Pictures />
    </main>
  );
}
