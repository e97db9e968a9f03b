import { useMutation } from "@tanstack/react-query";
import { useState } from "react";
import { errorMessage, type PrivacyChoices, type PrivacySnapshot } from "@/ipc";
import { useStore } from "@/lib/store";
import { Button, Dialog, Notice } from "@/ui";
import { availableChoices, CHOICES, ChoiceSwitches, NEVER_SENT } from "./ChoiceSwitches";
import { canReport, privacy, updatePrivacy } from "./privacy";

const NO = { value: false, set_by: "user" } as const;
const NOTHING = { analytics: NO, error_reports: NO, timings: NO, linking: NO };

/** A beta proposes to share; a choice that the user does not get to see is off. */
function proposedChoices(snapshot: PrivacySnapshot) {
  const choices: PrivacyChoices = { ...NOTHING };
  for (const key of availableChoices(snapshot)) {
    choices[key] = { value: snapshot.channel === "beta", set_by: "default" };
  }
  return choices;
}

interface Props {
  snapshot: PrivacySnapshot;
  /** Leaves the question for the next start. */
  onPostpone(): void;
}

function FirstRun({ snapshot, onPostpone }: Props) {
  const [choices, setChoices] = useState(() => proposedChoices(snapshot));
  const save = useMutation({
    mutationFn: (chosen: PrivacyChoices) => updatePrivacy({ kind: "first_run", choices: chosen }),
  });
  const footer = (
    <>
      <Button onClick={() => save.mutate(NOTHING)}>Share nothing</Button>
      <Button variant="primary" busy={save.isPending} onClick={() => save.mutate(choices)}>
        Save choices
      </Button>
    </>
  );
  return (
    <Dialog
      title="Help improve Vorlen?"
      description={`${NEVER_SENT} You can change your mind in Settings.`}
      size="medium"
      footer={footer}
      onClose={onPostpone}
    >
      <div>
        <ChoiceSwitches
          snapshot={snapshot}
          choices={choices}
          onChange={(key, value) => setChoices({ ...choices, [key]: { value, set_by: "user" } })}
        />
      </div>
      {save.error && <Notice tone="error">{errorMessage(save.error)}</Notice>}
    </Dialog>
  );
}

function ReleaseReset({ snapshot, onPostpone }: Props) {
  const acknowledge = useMutation({
    mutationFn: () => updatePrivacy({ kind: "acknowledge_release" }),
    onError: onPostpone,
  });
  const names = snapshot.reset_keys.map((key) => CHOICES[key].label).join(", ");
  return (
    <Dialog
      title="Sharing has been switched off"
      description={`The beta had these on from the start: ${names}. They are off now, until you switch them on in Settings.`}
      footer={
        <Button data-autofocus variant="primary" onClick={() => acknowledge.mutate()}>
          OK
        </Button>
      }
      onClose={() => acknowledge.mutate()}
    />
  );
}

/** The one question about reporting, when it is due. */
export function PrivacyOffer() {
  const snapshot = useStore(privacy);
  const [postponed, setPostponed] = useState(false);
  if (postponed || !canReport(snapshot) || !snapshot.offer) return null;
  const Offer = snapshot.offer === "first_run" ? FirstRun : ReleaseReset;
  return <Offer snapshot={snapshot} onPostpone={() => setPostponed(true)} />;
}
