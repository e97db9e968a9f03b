import { useEffect, useReducer, useRef, useState } from "react";
import {
  type QuitReply,
  tell,
  type UnsavedDecisionAction,
  useListening,
  useNativeEvent,
} from "@/ipc";
import { plural } from "@/lib/format";
import { durationBucket, report } from "@/reporting";
import { Button, Dialog } from "@/ui";
import { type QuitQuestion, saveWithin, workCutShort } from "./unsavedWork";
import "./QuitPrompt.css";

/** Well inside the six seconds after which the native side asks in our place. */
const PATIENCE_MS = 2000;
/** How often the question about work under way reads its figures again while it stands. */
const FIGURES_MS = 500;

const note = (action: UnsavedDecisionAction) =>
  report.event({ name: "unsaved_decision_notice", action, surface: "quit" });

/** Several jobs, each under its own title, in a paragraph of its own. */
function eachJob({ each = [] }: QuitQuestion) {
  return each.map(({ title, description }, index) => (
    // The same words may stand for two jobs, such as two cards' copies.
    <span key={index} className="quit-job">
      <strong>{title}.</strong> {description}
    </span>
  ));
}

/** Answers every quit request, and asks the user when decisions would be lost or work cut short. */
export function QuitPrompt() {
  const request = useRef<number>(undefined);
  const [unsaved, setUnsaved] = useState(0);
  const [stopping, setStopping] = useState<QuitQuestion>();
  const [saving, setSaving] = useState(false);
  // The work goes on while the question stands, so its figures are read afresh; once it has ended,
  // the question keeps its last words.
  const [, reread] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (!stopping) return;
    const timer = setInterval(reread, FIGURES_MS);
    return () => clearInterval(timer);
  }, [stopping]);
  const asking = stopping && (workCutShort() ?? stopping);

  function reply(decision: QuitReply) {
    if (decision === "quit") {
      report.event({ name: "app_closed", duration_bucket: durationBucket(performance.now()) });
    }
    if (request.current !== undefined) tell("quit_reply", { request: request.current, decision });
    if (decision !== "prompt") standDown();
  }

  function standDown() {
    request.current = undefined;
    setUnsaved(0);
    setStopping(undefined);
  }

  async function saveAndQuit() {
    const answering = request.current;
    setSaving(true);
    const left = await saveWithin(PATIENCE_MS);
    setSaving(false);
    if (request.current !== answering) return;
    setUnsaved(left);
    if (left > 0) note("shown");
    const cut = left === 0 ? workCutShort() : undefined;
    setStopping(cut);
    reply(left === 0 && !cut ? "quit" : "prompt");
  }

  useNativeEvent("quit-requested", (asked) => {
    if (asked.native) return standDown();
    request.current = asked.request;
    saveAndQuit().catch(() => reply("fallback"));
  });
  // A request made while the page was loading is answered now.
  useListening("quit");

  const answer = (action: UnsavedDecisionAction, act: () => unknown) => () => {
    note(action);
    act();
  };
  const keepOpen = answer("kept_open", () => reply("keep_open"));
  // Losing the unsaved decisions is one thing; work under way still asks for itself.
  const quitAnyway = answer("quit_anyway", () => {
    const cut = workCutShort();
    if (!cut) return reply("quit");
    setUnsaved(0);
    setStopping(cut);
  });

  if (asking && unsaved === 0) {
    const stay = () => reply("keep_open");
    return (
      <Dialog
        title={asking.title}
        description={asking.description ?? eachJob(asking)}
        footer={
          <>
            <Button variant="quiet" onClick={() => reply("quit")}>
              Quit anyway
            </Button>
            <Button variant="primary" data-autofocus onClick={stay}>
              Keep Vorlen open
            </Button>
          </>
        }
        onClose={stay}
      />
    );
  }
  if (unsaved === 0) return null;
  const footer = (
    <>
      <Button variant="quiet" onClick={quitAnyway}>
        Quit anyway
      </Button>
      <Button onClick={keepOpen}>Keep Vorlen open</Button>
      <Button
        variant="primary"
        data-autofocus
        busy={saving}
        onClick={answer("retried", saveAndQuit)}
      >
        Save and quit
      </Button>
    </>
  );
  return (
    <Dialog
      title={`${plural(unsaved, "decision is", "decisions are")} not saved yet`}
      description="Vorlen has not been able to write to the library. If you quit now, what is not saved will be lost."
      footer={footer}
      onClose={keepOpen}
    />
  );
}
