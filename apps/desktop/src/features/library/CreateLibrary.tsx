import { useMutation, useQuery } from "@tanstack/react-query";
import { Folder } from "lucide-react";
import { useState } from "react";
import { errorMessage, invoke, queryClient } from "@/ipc";
import { Button, Field, FormDialog, openSheet, TextField } from "@/ui";
import { enterLibrary } from "./status";

const FOLDER_KEY = ["new-library-folder"];

function CreateLibrary({ onClose }: { onClose(): void }) {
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
    async onSuccess(chosen) {
      if (!chosen) return;
      // The default may still be looked for, slowly: what it finds is no longer wanted.
      await queryClient.cancelQueries({ queryKey: FOLDER_KEY });
      queryClient.setQueryData(FOLDER_KEY, chosen);
    },
  });
  const error = create.error ?? choose.error ?? folder.error;
  const unready = () => {
    if (!name.trim()) return "Give the library a name.";
    if (folder.data) return undefined;
    return folder.isPending ? "Looking for a place for it…" : "Choose where to keep it.";
  };

  return (
    <FormDialog
      title="Create a library"
      description="A library is a folder that remembers your shoots and decisions. Keep it on a drive in this computer or plugged into it."
      submitLabel="Create library"
      unready={unready()}
      busy={create.isPending}
      problem={error && errorMessage(error)}
      onSubmit={() => create.mutate()}
      onClose={onClose}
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
    </FormDialog>
  );
}

export const showCreateLibrary = () => openSheet((close) => <CreateLibrary onClose={close} />);
