import { useMutation } from "@tanstack/react-query";
import { useRef, useState } from "react";
import { useActions } from "@/actions";
import { errorMessage, type FeedbackEntryPoint, invoke } from "@/ipc";
import { useStore } from "@/lib/store";
import { report } from "@/reporting";
import { Button, Field, FormDialog, openSheet, SwitchRow, TextField, toast } from "@/ui";
import { privacy } from "./privacy";

function base64Of(file: File) {
  return new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).split(",")[1] ?? "");
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

function ScreenshotField({ file, onChange }: { file?: File; onChange(file?: File): void }) {
  const picker = useRef<HTMLInputElement>(null);
  return (
    <Field label="Screenshot (optional)">
      <span className="truncate spacer soft">
        {file?.name ?? "A PNG of up to 1 MB. It is sent as it is, with whatever it shows."}
      </span>
      <Button onClick={() => (file ? onChange(undefined) : picker.current?.click())}>
        {file ? "Remove" : "Attach…"}
      </Button>
      <input
        ref={picker}
        key={file?.name}
        hidden
        type="file"
        accept="image/png"
        onChange={(event) => onChange(event.target.files?.[0])}
      />
    </Field>
  );
}

function FeedbackSheet({ eventId, onClose }: { eventId?: string; onClose(): void }) {
  const [message, setMessage] = useState("");
  const [email, setEmail] = useState("");
  const [diagnostics, setDiagnostics] = useState(false);
  const [screenshot, setScreenshot] = useState<File>();
  const send = useMutation({
    mutationFn: async () =>
      invoke("telemetry_send_feedback", {
        input: {
          message,
          email: email || null,
          include_diagnostics: diagnostics,
          screenshot_png_base64: screenshot ? await base64Of(screenshot) : null,
          associated_event_id: eventId ?? null,
        },
      }),
    onSuccess() {
      report.event({ name: "feedback_sent" });
      toast({ tone: "success", text: "Thank you. Your feedback has been sent." });
      onClose();
    },
    onError: () => report.event({ name: "feedback_failed" }),
  });

  return (
    <FormDialog
      title="Send feedback"
      size="medium"
      submitLabel="Send"
      unready={message.trim() ? undefined : "Write a message to send."}
      busy={send.isPending}
      problem={send.error && errorMessage(send.error)}
      onSubmit={() => send.mutate()}
      onClose={onClose}
    >
      <Field label="Message">
        <textarea
          className="text-field"
          aria-label="Message"
          data-autofocus
          rows={6}
          placeholder="Please leave out the names of files and folders."
          value={message}
          onChange={(event) => setMessage(event.target.value)}
        />
      </Field>
      <Field label="Email for a reply (optional)">
        <TextField
          type="email"
          aria-label="Email for a reply"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
      </Field>
      <ScreenshotField file={screenshot} onChange={setScreenshot} />
      <SwitchRow
        label="Include diagnostics"
        hint="The versions of Vorlen and of the system."
        value={diagnostics}
        onChange={setDiagnostics}
      />
    </FormDialog>
  );
}

/** `eventId` names the error report that the message is about. */
function showFeedback(entry_point: FeedbackEntryPoint, eventId?: string) {
  report.event({ name: "feedback_opened", entry_point });
  openSheet((close) => <FeedbackSheet eventId={eventId} onClose={close} />);
}

/** Feedback goes where error reports do, so it is on offer only in a build that has that place. */
export function useFeedbackAction() {
  useActions({
    "send-feedback":
      useStore(privacy)?.error_reports_available &&
      ((via) => showFeedback(via === "command_menu" ? via : "menu")),
  });
}

export function offerFeedback(eventId: string) {
  toast({
    tone: "warning",
    text: "Something went wrong, and has been reported",
    action: { label: "Tell us more…", run: () => showFeedback("toast", eventId) },
  });
}
