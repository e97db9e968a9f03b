import { expect, test, vi } from "vitest";
import { connectReporter } from "@/reporting";
import { fakeNative, nativeError } from "@/testing/native";
import { errorCode, errorMessage, invoke, inWordsOf, loadLibrary, whenLibraryChanged } from ".";

function watchReports() {
  const error = vi.fn();
  connectReporter({ error });
  return () => error.mock.calls.map(([context]) => context.outcome);
}

test.each([
  [nativeError("not_saved", "the disk is full"), "The disk is full.", []],
  [{ error: "no account", event_id: "e1" }, "No account.", []],
  [{ code: "refused" }, "Something went wrong.", []],
  ["invalid args", "Invalid args.", ["rejected"]],
])("only a failure that nobody accounted for is reported: %j", async (wire, shown, expected) => {
  const reports = watchReports();
  fakeNative({ appearance_get: () => Promise.reject(wire) });
  expect(await invoke("appearance_get").catch(errorMessage)).toBe(shown);
  expect(reports()).toEqual(expected);
});

test("an overdue call is reported once and still answers", async () => {
  vi.useFakeTimers();
  const reports = watchReports();
  fakeNative({ appearance_get: () => new Promise((answer) => setTimeout(answer, 40_000, "dark")) });
  const call = invoke("appearance_get");
  await vi.advanceTimersByTimeAsync(40_000);
  expect(await call).toBe("dark");
  expect(reports()).toEqual(["timeout"]);
});

test("every call names the library that the page loaded, and a refusal for another says so", async () => {
  const named: unknown[] = [];
  window.webkit = {
    messageHandlers: {
      vorlen: {
        postMessage: async (message: string) => {
          named.push(JSON.parse(message).library);
          return JSON.stringify({ error: { code: "library_changed", message: "Not this one." } });
        },
      },
    },
  };
  const changed = vi.fn();
  whenLibraryChanged(changed);
  await invoke("appearance_get").catch(() => {});
  loadLibrary(3);
  loadLibrary(4);
  await invoke("appearance_get").catch(() => {});
  expect(named).toEqual([undefined, 3]);
  expect(changed).toHaveBeenCalledTimes(2);
});

test.each([
  ["path_refused", "Not for this action."],
  ["not_found", "The item was not found."],
])(
  "a %s refusal is told in the words of the action that was refused, if it has some",
  async (code, shown) => {
    fakeNative({
      catalog_reveal_image: () => Promise.reject(nativeError(code, "the item was not found")),
    });
    const words = { path_refused: "Not for this action." };
    const error = await invoke("catalog_reveal_image", { imageId: "1" })
      .catch(inWordsOf(words))
      .catch((refused) => refused);
    expect([errorMessage(error), errorCode(error)]).toEqual([shown, code]);
  },
);
