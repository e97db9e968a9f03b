import { useMutation, useQuery } from "@tanstack/react-query";
import { errorMessage, invoke } from "@/ipc";
import { formatBytes } from "@/lib/format";
import { Button, confirm, SettingRow, Spinner, toast, toastFailure } from "@/ui";

export function StorageSettings() {
  const size = useQuery({
    queryKey: ["preview-cache"],
    queryFn: () => invoke("settings_preview_cache_size"),
    gcTime: 0,
  });
  const clear = useMutation({
    mutationFn: () => invoke("settings_clear_preview_cache"),
    onSuccess: ({ bytes }) => toast({ tone: "success", text: `${formatBytes(bytes)} freed` }),
    onError: toastFailure("The preview cache could not be cleared"),
    onSettled: () => size.refetch(),
  });

  async function askAndClear() {
    const confirmed = await confirm({
      title: "Clear the preview cache?",
      description:
        "Previews are made again as you look at photos. Photos on a drive that is not connected cannot be shown until it is back.",
      confirmLabel: "Clear",
    });
    if (confirmed) clear.mutate();
  }

  return (
    <SettingRow
      title="Preview cache"
      hint={size.error ? errorMessage(size.error) : "Thumbnails, previews and zoom tiles."}
    >
      {size.isPending ? <Spinner /> : size.data && formatBytes(size.data.bytes)}
      <Button busy={clear.isPending} onClick={askAndClear}>
        Clear…
      </Button>
    </SettingRow>
  );
}
