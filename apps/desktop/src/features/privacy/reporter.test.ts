import { expect, test } from "vitest";
import type { PrivacySnapshot } from "@/ipc";
import { report } from "@/reporting";
import { fakeNative } from "@/testing/native";
import { privacy } from "./privacy";
import { startReporting } from "./reporter";

function snapshot(allowed: boolean) {
  const choice = { value: allowed, set_by: "user" };
  const choices = { analytics: choice, error_reports: choice, timings: choice, linking: choice };
  return { choices } as PrivacySnapshot;
}

test("nothing is passed on before a yes, and an error goes without its message", () => {
  const native = fakeNative({ telemetry_ui_error: () => null, telemetry_span_epoch: () => 1 });
  const error = new TypeError("no such file: /home/ann/wedding.CR3");
  error.stack = "open@app://localhost/assets/index-abc.js:3:40\nread@file:///home/ann/x.js:1:1";
  const work = () => {
    report.event({ name: "cover_set" });
    report.error({ kind: "unhandled" }, error);
  };

  privacy.set(snapshot(false));
  startReporting();
  work();
  expect(native.callsOf("telemetry_capture")).toEqual([]);
  expect(native.callsOf("telemetry_ui_error")).toEqual([]);

  privacy.set(snapshot(true));
  privacy.set(snapshot(true));
  work();
  expect(native.callsOf("telemetry_capture").map(({ input }) => input)).toEqual([
    { name: "app_opened", trigger: "consent" },
    { name: "cover_set" },
  ]);
  const sent = native.callsOf("telemetry_ui_error");
  expect(sent[0]?.input.frames).toMatchObject([{ file: "app:///assets/index-abc.js", line: 3 }]);
  expect(JSON.stringify(sent)).not.toContain("ann");
});
