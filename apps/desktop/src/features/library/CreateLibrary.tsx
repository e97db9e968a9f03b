import { useMutation, useQuery } from "@tanstack/react-query";
import { Folder } from "lucide-react";
import { useId, useState } from "react";
import { errorMessage, invoke, queryClient } from "@/ipc";
import { Button, Dialog, Field, Notice, openSheet, TextField } from "@/ui";
import { enterLibrary } from "./status";

const FOLDER_KEY = ["new-library-folder"];

function CreateLibrary({ onClose }: { onClose(): void }) {
  const form = useId();
  const [name, setName] = useState("Vorlen Library");
  const folder = useQuery({
    queryKey: FOLDER_KEY,
    queryFn: () => invoke("library_default_folder"),
    gcTime: 0,
  });
  const create = useMutation({
    mutationFn: () => enterLibrary(() => invoke("library_create", { name })),
    onSuccess: onClose,
  });
  const choose = useMutation({
    mutationFn: () => invoke("library_choose_folder"),
    onMutate: create.reset,
    onSuccess: (chosen) => chosen && queryClient.setQueryData(FOLDER_KEY, chosen),
  });
  const error = create.error ?? choose.error ?? folder.error;

  const footer = (
    <>
      <Button onClick={onClose}>Cancel</Button>
      <Button
        type="submit"
        form={form}
        variant="primary"
        busy={create.isPending}
        disabled={!folder.data || !name.trim()}
      >
        Create library
      </Button>
    </>
  );
  return (
    <Dialog
      title="Create a library"
      description="A library is a folder that remembers your shoots and decisions. Keep it on a drive in this computer or plugged into it."
      footer={footer}
      onClose={onClose}
    >
      <form
        id={form}
        className="form"
        onSubmit={(event) => {
          event.preventDefault();
          create.mutate();
        }}
      >
        <Field label="Name">
          <TextField
            aria-label="Name"
            data-autofocus
            value={name}
            onFocus={(event) => event.target.select()}
            onChange={(event) => setName(event.target.value)}
          />
        </Field>
        <Field label="Location">
          <Folder className="faint" aria-hidden />
          <span className="truncate spacer">{folder.data?.labels.join(" › ") ?? "Not chosen"}</span>
          <Button busy={choose.isPending} onClick={() => choose.mutate()}>
            Change…
          </Button>
        </Field>
      </form>
      {error && <Notice tone="error">{errorMessage(error)}</Notice>}
    </Dialog>
  );
}

export const showCreateLibrary = () => openSheet((close) => <CreateLibrary onClose={close} />);
