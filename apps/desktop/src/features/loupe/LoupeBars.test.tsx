import { QueryClientProvider } from "@tanstack/react-query";
import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { goToShoot } from "@/features/library/navigation";
import { queryClient, type ShootCullDto, type ShootDto } from "@/ipc";
import { fakeNative } from "@/testing/native";
import { TopBar } from "./LoupeBars";

test.each([
  ["Start culling", { kind: "not_started" }],
  ["Continue culling", { kind: "culling", times: "0" }],
  ["Cull again", { kind: "culling", times: "1" }],
] as [string, ShootCullDto][])(
  "a loupe opened on a photo offers “%s”, as the header does",
  async (step, cull) => {
    const shoot = { id: "s1", name: "Harbour", cull, photo_count: "4" } as ShootDto;
    fakeNative({
      shoots_list_page: () =>
        ({ shoots: [shoot], next_cursor: null, library_photo_count: "4" }) as never,
    });
    queryClient.clear();
    goToShoot("s1");
    render(
      <QueryClientProvider client={queryClient}>
        <TopBar />
      </QueryClientProvider>,
    );
    expect(await screen.findByRole("button", { name: step })).toBeTruthy();
    expect(screen.queryByText("Start a pass")).toBeNull();
  },
);
