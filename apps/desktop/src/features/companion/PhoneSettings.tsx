import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { Smartphone } from "lucide-react";
import { useShoots } from "@/features/shoots/queries";
import {
  errorMessage,
  invoke,
  type PullStop,
  type ShootDto,
  type StatusDto,
  type SyncOption,
  type WaitingCardDto,
} from "@/ipc";
import { formatBytes, plural } from "@/lib/format";
import {
  Button,
  confirm,
  EmptyState,
  FailedState,
  LoadingState,
  Notice,
  type Option,
  Select,
  SettingRow,
  Spinner,
  toast,
  toastFailure,
} from "@/ui";
import { PhonePlacement } from "./PhonePlacement";
import "./PhoneSettings.css";

const companionKey = ["companion"] as const;

/** Whether this build syncs with the phone at all. Without a cloud nothing of it is shown. */
export function usePhoneSyncVisible() {
  return (
    useQuery({
      queryKey: [...companionKey, "visible"],
      queryFn: () => invoke("companion_request_visible"),
    }).data === true
  );
}

export const SYNC_OPTIONS: readonly Option<SyncOption>[] = [
  { value: "previews", label: "Previews" },
  { value: "full_res_picks", label: "Full size of picks" },
  { value: "full_res", label: "Full size of all" },
];

const STATE_WORDS: Record<StatusDto["state"], string> = {
  not_synced: "Not on the phone",
  syncing: "Syncing…",
  synced: "On the phone",
  waiting_for_originals: "Waiting for originals that are not connected",
  paused: "Paused",
  error: "Stopped by an error",
};

const REASON_WORDS: Record<string, string> = {
  offline: "the cloud cannot be reached",
  signed_out: "this computer is no longer connected",
  quota_full: "your cloud storage is full",
  rejected: "the cloud refused a change",
  unavailable: "the cloud is not available right now",
};

const PULL_STOP_WORDS: Record<PullStop, string> = {
  whole_call: "A change from the phone could not be taken into this library.",
  unresolved_limit: "Too many changes from the phone are waiting for others that have not arrived.",
  refused_record:
    "The cloud sent a photo that neither this computer nor the phone put there, so Vorlen stopped rather than take it in.",
};

export function describeStatus(status: StatusDto) {
  const state = STATE_WORDS[status.state];
  return status.state === "paused" && status.reason
    ? `${state}: ${REASON_WORDS[status.reason] ?? status.reason}`
    : state;
}

export function PhoneSettings() {
  const client = useQueryClient();
  const snapshot = useQuery({
    queryKey: [...companionKey, "snapshot"],
    queryFn: () => invoke("companion_snapshot"),
    staleTime: 0,
    // A pull that stops, or goes on again, is seen while the settings are open, as is the sign-in
    // once it has been read.
    refetchInterval: (query) => {
      const data = query.state.data;
      if (data && !data.signed_in && !data.sign_in_known) return 1000;
      return data?.connected ? 5000 : false;
    },
  });
  const refresh = () => client.invalidateQueries({ queryKey: companionKey });
  const connect = useMutation({
    mutationFn: () => invoke("companion_connect"),
    onSuccess: () => toast({ tone: "success", text: "This computer is connected to your phone" }),
    onError: toastFailure("This computer could not be connected"),
    onSettled: refresh,
  });
  const consent = useMutation({
    mutationFn: () => invoke("companion_consent"),
    onError: toastFailure("Your answer was not saved"),
    onSettled: refresh,
  });

  if (snapshot.isPending) return <LoadingState label="Reading phone sync…" />;
  if (snapshot.error || !snapshot.data) {
    return (
      <FailedState
        title="Phone sync could not be read"
        error={snapshot.error}
        onRetry={() => snapshot.refetch()}
      />
    );
  }
  const { signed_in, sign_in_known, connected, consented, pull_stopped, sends_held } =
    snapshot.data;
  // Until the keyring has answered, nobody is known to be signed out.
  if (!signed_in && !sign_in_known) return <LoadingState label="Reading your sign-in…" />;
  if (!signed_in) {
    return (
      <EmptyState
        icon={Smartphone}
        title="Sign in to sync with your phone"
        text="Shoots you send appear in the phone app, and decisions made there come back here."
      />
    );
  }
  return (
    <div className="phone-settings">
      <SettingRow
        title="This computer"
        hint={
          connected
            ? "Connected. Decisions made on the phone arrive here."
            : "Connect it in your browser with the account you use on the phone."
        }
      >
        {connect.isPending && (
          <Button onClick={() => invoke("companion_cancel_connect")}>Cancel</Button>
        )}
        <Button busy={connect.isPending} onClick={() => connect.mutate()}>
          {connected ? "Connect again…" : "Connect…"}
        </Button>
      </SettingRow>
      {connected && pull_stopped && (
        <Notice tone="warning">
          <strong>Decisions from the phone have stopped arriving.</strong>{" "}
          {PULL_STOP_WORDS[pull_stopped]} Vorlen tries again on its own.
        </Notice>
      )}
      {connected && sends_held && (
        <Notice tone="warning">
          <strong>Decisions made here are waiting to go to the phone.</strong> Vorlen could not
          write its note of where this library is in “{sends_held.folder}” ({sends_held.reason}).
          Without that note, a copy of this library put back later could not be told from it, and
          its decisions could clash with these. Free some space on that disk or let Vorlen write
          there, and the decisions go at the next sync.
        </Notice>
      )}
      {connected && !consented && (
        <SettingRow
          title="Send shoots to the phone"
          hint="Shoots you choose are copied to your cloud storage as previews, or at full size."
        >
          <Button busy={consent.isPending} onClick={() => consent.mutate()}>
            Allow
          </Button>
        </SettingRow>
      )}
      {connected && <PhonePlacement />}
      {connected && consented && <SyncedShoots />}
      {connected && <WaitingCards />}
      <AccountDeletion />
    </div>
  );
}

function SyncedShoots() {
  const { shoots, error, refetch } = useShoots();
  const ids = shoots?.map((shoot) => shoot.id) ?? [];
  const statuses = useQuery({
    queryKey: [...companionKey, "status", ids],
    queryFn: () => invoke("companion_status", { shootIds: ids }),
    enabled: shoots !== undefined,
    refetchInterval: 5000,
  });
  if (error)
    return <FailedState title="The shoots could not be read" error={error} onRetry={refetch} />;
  if (!shoots || statuses.isPending) return <LoadingState label="Reading the shoots…" />;
  if (shoots.length === 0) {
    return <EmptyState title="No shoots yet" text="Import photos to send them to the phone." />;
  }
  const byShoot = new Map(statuses.data?.map((status) => [status.shootId, status]));
  return (
    <section className="phone-shoots" aria-label="Shoots on the phone">
      <h3>Shoots</h3>
      {statuses.error && <Notice tone="warning">{errorMessage(statuses.error)}</Notice>}
      {shoots.map((shoot) => (
        <ShootSync key={shoot.id} shoot={shoot} status={byShoot.get(shoot.id)} />
      ))}
    </section>
  );
}

function ShootSync({ shoot, status }: { shoot: ShootDto; status?: StatusDto }) {
  const client = useQueryClient();
  const settled = () => client.invalidateQueries({ queryKey: companionKey });
  const synced = status !== undefined && status.state !== "not_synced";
  const start = useMutation({
    mutationFn: (option: SyncOption) =>
      invoke("companion_start", { request: { shootIds: [shoot.id], option } }),
    onError: toastFailure(`“${shoot.name}” could not be sent to the phone`),
    onSettled: settled,
  });
  const change = useMutation({
    mutationFn: (option: SyncOption) =>
      invoke("companion_change_option", { request: { shootId: shoot.id, option } }),
    onError: toastFailure("What the shoot sends was not changed"),
    onSettled: settled,
  });
  const stop = useMutation({
    mutationFn: () => invoke("companion_stop", { shootId: shoot.id, confirmed: true }),
    onError: toastFailure(`“${shoot.name}” is still on the phone`),
    onSettled: settled,
  });

  async function startSyncing() {
    const estimate = await invoke("companion_estimate", { shootIds: [shoot.id] });
    const confirmed = await confirm({
      title: `Send “${shoot.name}” to the phone?`,
      description: `${estimate.photos} photos go to your cloud storage as previews. Sending the originals as well would take ${formatBytes(estimate.originalBytes)}.`,
      confirmLabel: "Send",
    });
    if (confirmed) start.mutate("previews");
  }

  async function stopSyncing() {
    const confirmed = await confirm({
      title: `Take “${shoot.name}” off the phone?`,
      description:
        "Its photos leave your cloud storage and the phone. The photos here and their decisions stay as they are.",
      confirmLabel: "Take off",
    });
    if (confirmed) stop.mutate();
  }

  return (
    <SettingRow title={shoot.name} hint={status ? describeStatus(status) : undefined}>
      {synced && status?.option ? (
        <>
          <Select
            label={`What “${shoot.name}” sends`}
            value={status.option}
            options={SYNC_OPTIONS}
            onChange={(option) => change.mutate(option)}
            disabled={change.isPending}
          />
          <Button busy={stop.isPending} onClick={stopSyncing}>
            Take off…
          </Button>
        </>
      ) : (
        <Button busy={start.isPending} onClick={startSyncing}>
          Send…
        </Button>
      )}
    </SettingRow>
  );
}

function WaitingCards() {
  const client = useQueryClient();
  // The phone decides while this page is open, and imports match decisions: the list follows both.
  const cards = useQuery({
    queryKey: [...companionKey, "cards"],
    queryFn: () => invoke("card_decisions_waiting"),
    staleTime: 0,
    refetchInterval: 5000,
  });
  const clear = useMutation({
    mutationFn: (label: string) => invoke("card_decisions_clear", { cardLabel: label }),
    onSuccess: (count) => toast({ tone: "success", text: `${count} decisions forgotten` }),
    onError: toastFailure("The decisions could not be forgotten"),
    onSettled: () => client.invalidateQueries({ queryKey: [...companionKey, "cards"] }),
  });
  if (cards.error) {
    return <Notice tone="warning">{errorMessage(cards.error)}</Notice>;
  }
  if (!cards.data) return <Spinner />;
  if (cards.data.length === 0) return null;

  async function forget(card: WaitingCardDto) {
    const confirmed = await confirm({
      title: `Forget the decisions about “${card.label}”?`,
      description: `${card.count} decisions made on the phone wait for these photos to be imported. Forgotten, they are not applied.`,
      confirmLabel: "Forget",
    });
    if (confirmed) clear.mutate(card.label);
  }

  return (
    <section className="phone-cards" aria-label="Card decisions waiting">
      <h3>Decisions waiting for a card</h3>
      {cards.data.map((card) => (
        <SettingRow
          key={card.label}
          title={card.label}
          hint={`${plural(card.count, "decision")}, applied when the photos are imported`}
        >
          <Button onClick={() => forget(card)}>Forget…</Button>
        </SettingRow>
      ))}
    </section>
  );
}

function AccountDeletion() {
  const client = useQueryClient();
  const key = [...companionKey, "deletion"];
  const state = useQuery({
    queryKey: key,
    queryFn: () => invoke("companion_account_deletion", { action: "status" }),
  });
  const act = useMutation({
    mutationFn: (action: "request" | "keep") => invoke("companion_account_deletion", { action }),
    onSuccess: (answer) => client.setQueryData(key, answer),
    onError: toastFailure("Your request did not reach the cloud"),
  });
  if (state.error) return null;
  const status = state.data?.status;
  if (!status || status === "unavailable") return null;

  async function requestDeletion() {
    const confirmed = await confirm({
      title: "Delete your cloud account?",
      description:
        "Everything in your cloud storage is deleted, and the phone app stops syncing. Photos and decisions on this computer stay.",
      confirmLabel: "Delete account",
      danger: true,
    });
    if (confirmed) act.mutate("request");
  }

  return status === "requested" ? (
    <SettingRow title="Cloud account" hint="Deletion requested. You can still keep the account.">
      <Button busy={act.isPending} onClick={() => act.mutate("keep")}>
        Keep account
      </Button>
    </SettingRow>
  ) : (
    <SettingRow title="Cloud account" hint="Your cloud storage and everything the phone synced.">
      <Button busy={act.isPending} onClick={requestDeletion}>
        Delete account…
      </Button>
    </SettingRow>
  );
}
