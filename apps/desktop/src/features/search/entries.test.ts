import { expect, test } from "vitest";
import type { ShootDto } from "@/ipc";
import { shootEntries } from "./entries";

const shoot = (id: string, name: string) => ({ id, name, photo_count: "5" }) as ShootDto;

// The shoot list puts the latest first: shoots made by one import stand in reverse.
const latestFirst = [
  "Harbour",
  "BURST_0005",
  "BURST_0004",
  "BURST_0003",
  "BURST_0002",
  "BURST_0001",
].map((name, at) => shoot(String(10 - at), name));

test.each([
  ["burst", ["BURST_0001", "BURST_0002", "BURST_0003", "BURST_0004", "BURST_0005"]],
  ["", ["Harbour", "BURST_0005", "BURST_0004", "BURST_0003", "BURST_0002"]],
  // The first five by name, not the latest five put in order.
  ["ur", ["BURST_0001", "BURST_0002", "BURST_0003", "BURST_0004", "BURST_0005"]],
])("typing %j lists %j", (text, names) => {
  expect(shootEntries(latestFirst, text).map((entry) => entry.label)).toEqual(names);
});
