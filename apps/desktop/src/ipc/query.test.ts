import { QueryObserver } from "@tanstack/react-query";
import { expect, test, vi } from "vitest";
import { queryClient, REREAD_ATTEMPTS, REREAD_DELAY_MS } from "./query";

// What the screen shows of a query, as a component that watches it would.
function watch(read: () => Promise<string>) {
  const observer = new QueryObserver(queryClient, { queryKey: ["watched"], queryFn: read });
  const shown: string[] = [];
  const stop = observer.subscribe((result) => {
    if (result.data !== undefined && shown.at(-1) !== result.data) shown.push(result.data);
  });
  return { shown, stop };
}

test("a refresh that fails behind what is shown is read again, until it answers", async () => {
  vi.useFakeTimers();
  const answers = ["1 pick", "fails", "fails", "2 picks"];
  const read = vi.fn(async () => {
    const answer = answers.shift() ?? "2 picks";
    if (answer === "fails") throw new Error("disk I/O error");
    return answer;
  });
  const { shown, stop } = watch(read);
  await vi.advanceTimersByTimeAsync(0);
  await queryClient.invalidateQueries({ queryKey: ["watched"] });
  await vi.advanceTimersByTimeAsync(REREAD_DELAY_MS * REREAD_ATTEMPTS * REREAD_ATTEMPTS);
  expect(shown).toEqual(["1 pick", "2 picks"]);
  expect(read).toHaveBeenCalledTimes(4);
  stop();
});

test("a refresh that keeps failing is tried again only a few times", async () => {
  vi.useFakeTimers();
  const read = vi.fn(async () => {
    if (read.mock.calls.length > 1) throw new Error("disk I/O error");
    return "1 pick";
  });
  const { shown, stop } = watch(read);
  await vi.advanceTimersByTimeAsync(0);
  await queryClient.invalidateQueries({ queryKey: ["watched"] });
  await vi.advanceTimersByTimeAsync(60_000);
  expect(shown).toEqual(["1 pick"]);
  expect(read).toHaveBeenCalledTimes(2 + REREAD_ATTEMPTS);
  stop();
});
