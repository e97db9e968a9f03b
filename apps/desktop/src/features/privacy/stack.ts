import type { UiErrorFrame } from "@/ipc";

const MOST_FRAMES = 32;
/** WebKit writes a frame as "name@address:line:column". */
const FRAME = /^(.*?)@.*?(\/assets\/[\w-]+\.js):(\d+):(\d+)$/;

/** The class and the calls of whatever was thrown. Its message is never read. */
export function describeThrown(thrown: unknown): { name: string; frames: UiErrorFrame[] } {
  if (!(thrown instanceof Error)) return { name: "Error", frames: [] };
  const frames = (thrown.stack ?? "").split("\n").flatMap((text) => {
    const [, name = "", bundle, line, column] = FRAME.exec(text) ?? [];
    if (!bundle) return [];
    return {
      function: name || "<unknown>",
      module: null,
      file: `app://${bundle}`,
      line: Number(line),
      column: Number(column),
      in_app: true,
    };
  });
  return { name: thrown.name, frames: frames.slice(0, MOST_FRAMES) };
}
