import { useMutation, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { errorMessage, invoke, queryClient, type UpdateCandidate, type UpdateChannel } from "@/ipc";
import { report } from "@/reporting";
import { Button, Segmented, SettingRow, Spinner, toast, toastFailure } from "@/ui";
import { useMessages } from "./content";
import "./Messages.css";

const CHANNELS = [
  { value: "stable", label: "Stable" },
  { value: "beta", label: "Beta" },
] as const;

const STATUS_KEY = ["update-status"] as const;
const CHANNEL_KEY = ["update-channel"] as const;

/** Whether this build has an update host; without one there is nothing to show. */
export function useUpdatesConfigured() {
  const { data } = useQuery({ queryKey: STATUS_KEY, queryFn: () => invoke("update_status") });
  return data?.configured === true;
}

type Step =
  | { kind: "idle" }
  | { kind: "checking" }
  | { kind: "current" }
  | { kind: "offered"; candidate: UpdateCandidate }
  | { kind: "downloading"; candidate: UpdateCandidate }
  | { kind: "staged"; candidate: UpdateCandidate }
  | { kind: "installing"; candidate: UpdateCandidate }
  | { kind: "failed"; text: string; candidate?: UpdateCandidate };

function ChannelRow() {
  const channel = useQuery({ queryKey: CHANNEL_KEY, queryFn: () => invoke("update_channel_get") });
  const choose = useMutation({
    mutationFn: (chosen: UpdateChannel) => invoke("update_channel_set", { channel: chosen }),
    onSuccess: (status) => {
      queryClient.setQueryData(CHANNEL_KEY, status);
      report.event({ name: "update_channel_changed", update_channel: status.channel });
    },
  });
  return (
    <SettingRow
      title="Channel"
      hint={
        choose.error
          ? errorMessage(choose.error)
          : "Beta brings new versions sooner, with less time behind them."
      }
    >
      {channel.data ? (
        <Segmented
          label="Update channel"
          options={CHANNELS}
          value={choose.variables ?? channel.data.channel}
          onChange={(chosen) => choose.mutate(chosen)}
          disabled={choose.isPending}
        />
      ) : (
        <Spinner />
      )}
    </SettingRow>
  );
}

function UpdateRow() {
  const [step, setStep] = useState<Step>({ kind: "idle" });
  const status = useQuery({ queryKey: STATUS_KEY, queryFn: () => invoke("update_status") });
  const busy = status.data?.busy === true;

  async function check() {
    setStep({ kind: "checking" });
    try {
      const candidate = await invoke("update_check");
      if (candidate) report.event({ name: "update_available" });
      setStep(candidate ? { kind: "offered", candidate } : { kind: "current" });
    } catch (error) {
      setStep({ kind: "failed", text: errorMessage(error) });
    }
  }

  async function download(candidate: UpdateCandidate) {
    setStep({ kind: "downloading", candidate });
    try {
      await invoke("update_download", { rid: candidate.rid });
      report.event({ name: "update_downloaded" });
      setStep({ kind: "staged", candidate });
      void status.refetch(); // Whether work in progress stands in the way now.
    } catch (error) {
      setStep({ kind: "failed", text: errorMessage(error) });
    }
  }

  async function install(candidate: UpdateCandidate) {
    setStep({ kind: "installing", candidate });
    try {
      await invoke("update_install");
      report.event({ name: "update_installed" });
      await invoke("update_relaunch");
    } catch (error) {
      // The download stays staged, so installing can be tried again.
      setStep({ kind: "failed", text: errorMessage(error), candidate });
      void status.refetch();
    }
  }

  const version = "candidate" in step && step.candidate ? step.candidate.version : undefined;
  const hints: Record<Step["kind"], string> = {
    idle: status.data?.undone ? UNDONE : "Vorlen asks the update host only when you check.",
    checking: "Checking…",
    current: "Vorlen is up to date.",
    offered: `Version ${version} is available.`,
    downloading: `Downloading version ${version}…`,
    staged: busy
      ? "Finish importing, culling or handing off, then install."
      : `Version ${version} is ready. Vorlen restarts to install it.`,
    installing: "Installing…",
    failed: step.kind === "failed" ? step.text : "",
  };

  const pending =
    step.kind === "checking" || step.kind === "downloading" || step.kind === "installing";
  let action = (
    <Button busy={step.kind === "checking"} onClick={check}>
      Check now
    </Button>
  );
  if (step.kind === "offered") {
    action = (
      <Button variant="primary" onClick={() => download(step.candidate)}>
        Download
      </Button>
    );
  } else if (step.kind === "downloading" || step.kind === "installing") {
    action = <Spinner />;
  } else if (step.kind === "staged" || (step.kind === "failed" && step.candidate)) {
    const candidate = step.candidate;
    action = (
      <Button variant="primary" disabled={busy} onClick={() => candidate && install(candidate)}>
        Install and restart
      </Button>
    );
  }

  return (
    <SettingRow title="Updates" hint={pending ? undefined : hints[step.kind]}>
      {pending && <span className="setting-hint">{hints[step.kind]}</span>}
      {action}
    </SettingRow>
  );
}

function Changelog() {
  const entries = useMessages("changelog");
  if (entries.length === 0) return null;
  return (
    <section className="changelog" aria-label="Changelog">
      <h3>Changelog</h3>
      {entries.map(({ message }) => (
        <article key={message.id}>
          <h4>{message.title}</h4>
          <p>{message.body}</p>
        </article>
      ))}
    </section>
  );
}

export function UpdateSettings() {
  return (
    <>
      <UpdateRow />
      <ChannelRow />
      <Changelog />
    </>
  );
}

const UNDONE = "The update could not start on this computer, so Vorlen went back to this version.";

/**
 * Says at start-up that an update was undone, and once, after the release, that this installation
 * moved to the stable channel.
 */
export async function tellOfChannelMove() {
  const updates = await invoke("update_status");
  if (updates.undone) toast({ tone: "warning", text: UNDONE });
  if (!updates.configured) return;
  const status = await invoke("update_channel_prompt").catch(() => undefined);
  if (!status?.prompt) return;
  toast({
    tone: "info",
    text: "Vorlen now follows the stable channel",
    action: {
      label: "Stay on beta",
      // The question is not asked again, so a failure says where the channel can still be chosen.
      run: () =>
        void invoke("update_channel_set", { channel: "beta" }).catch(
          toastFailure("Vorlen could not stay on beta. Choose the channel in the settings."),
        ),
    },
  });
}
