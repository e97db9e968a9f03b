import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { errorMessage, invoke, type PlacementShootDto } from "@/ipc";
import { Button, Notice, ProgressBar, SettingRow, toastFailure } from "@/ui";

const placementKey = ["companion", "placement"] as const;

/** What the row of a phone shoot says of it. */
export function describePlacement(shoot: PlacementShootDto) {
  const photos = `${shoot.photos} ${shoot.photos === "1" ? "photo" : "photos"}`;
  switch (shoot.status) {
    case "offered":
      return `${photos} taken on the phone`;
    case "deferred":
      return `${photos}, put off until later`;
    case "placing":
      return `Placing ${shoot.placed} of ${shoot.photos}…`;
    case "retrying":
      return `Placed ${shoot.placed} of ${shoot.photos}. ${shoot.failure ?? "Placing stopped."} It is tried again soon.`;
    case "placed":
      return `${photos} placed in the library`;
    case "unavailable":
      return "The originals are no longer in the cloud.";
  }
}

/** The shoots taken on the phone, which the user may keep on this computer. */
export function PhonePlacement() {
  const client = useQueryClient();
  const offered = useQuery({
    queryKey: placementKey,
    queryFn: () => invoke("phone_placement_snapshot"),
    refetchInterval: (query) =>
      query.state.data?.shoots.some((s) => s.status === "placing" || s.status === "retrying")
        ? 1000
        : 5000,
  });
  const settled = () => client.invalidateQueries({ queryKey: placementKey });
  const place = useMutation({
    mutationFn: ({ id, chooseFolder }: { id: string; chooseFolder: boolean }) =>
      invoke("phone_placement_start", { shootIds: [id], chooseFolder }),
    onError: toastFailure("The phone photos could not be placed"),
    onSettled: settled,
  });
  const later = useMutation({
    mutationFn: (id: string) => invoke("phone_placement_later", { shootIds: [id] }),
    onError: toastFailure("The phone shoot was not put off"),
    onSettled: settled,
  });
  const keep = useMutation({
    mutationFn: (id: string) => invoke("phone_placement_keep_full_res", { shootIds: [id] }),
    onError: toastFailure("The phone shoot was not kept in the cloud"),
    onSettled: settled,
  });

  if (offered.error) return <Notice tone="warning">{errorMessage(offered.error)}</Notice>;
  const shoots = offered.data?.shoots ?? [];
  if (shoots.length === 0) return null;
  return (
    <section className="phone-placement" aria-label="Photos taken on the phone">
      <h3>Photos taken on the phone</h3>
      {shoots.map((shoot) => {
        const waiting = shoot.status === "offered" || shoot.status === "deferred";
        const busy = place.isPending && place.variables?.id === shoot.shootId;
        return (
          <SettingRow key={shoot.shootId} title={shoot.name} hint={describePlacement(shoot)}>
            {(shoot.status === "placing" || shoot.status === "retrying") && (
              <ProgressBar
                label={`Placing “${shoot.name}”`}
                share={Number(shoot.placed) / Math.max(1, Number(shoot.photos))}
              />
            )}
            {waiting && (
              <>
                <Button
                  busy={busy}
                  onClick={() => place.mutate({ id: shoot.shootId, chooseFolder: false })}
                >
                  Place
                </Button>
                <Button onClick={() => place.mutate({ id: shoot.shootId, chooseFolder: true })}>
                  Place in…
                </Button>
                {shoot.status === "offered" && (
                  <Button onClick={() => later.mutate(shoot.shootId)}>Later</Button>
                )}
              </>
            )}
            {(waiting || shoot.status === "unavailable") && (
              <Button onClick={() => keep.mutate(shoot.shootId)}>Keep full resolution</Button>
            )}
          </SettingRow>
        );
      })}
    </section>
  );
}
