import { QueryClientProvider } from "@tanstack/react-query";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { expect, test } from "vitest";
import { queryClient } from "@/ipc";
import { fakeNative, nativeError } from "@/testing/native";
import { BackupRow } from "./BackupRow";

test("turning backups on while their drive does not answer tries it rather than asking for another folder", async () => {
  const native = fakeNative({
    settings_import_copy_options: () => ({
      copy_other: true,
      eject_when_verified: false,
      backup_enabled: false,
      backup: { state: "not_answering", label: ["NAS", "Backup"], network: true, free_bytes: null },
    }),
    settings_choose_backup_location: () => null,
    settings_set_backup_enabled: () => {
      throw nativeError("unavailable", "The backup folder's drive does not answer");
    },
  });
  render(
    <QueryClientProvider client={queryClient}>
      <BackupRow sources={[]} />
    </QueryClientProvider>,
  );
  fireEvent.click(await screen.findByRole("switch", { name: "Make a backup copy" }));
  await waitFor(() => expect(native.callsOf("settings_set_backup_enabled")).toHaveLength(1));
  expect(native.callsOf("settings_choose_backup_location")).toHaveLength(0);
});
