// Lists the words of the interface that an error report may hold: the names of its functions and
// classes, its files and its scripts. The native side refuses any other.
import { createHash } from "node:crypto";
import path from "node:path";

const DECLARATION = /\b(?:function\*?|class)\s+([\w$]+)|\bconst\s+([\w$]+)\s*=\s*(?:async\s*)?\(/g;

function uuidFrom(digest) {
  return digest.slice(0, 32).replace(/^(.{8})(.{4}).(.{3}).(.{3})/, "$1-$2-4$3-8$4-");
}

/** A Vite plugin that writes "telemetry-symbols.json" for the sources under `root`/src. */
export function telemetrySymbols(root) {
  const symbols = new Set();
  const files = new Set();
  return {
    name: "telemetry-symbols",
    apply: "build",
    transform(code, id) {
      const file = path.relative(root, id);
      if (!/^src\/.*\.tsx?$/.test(file)) return;
      files.add(file);
      for (const [, declared, assigned] of code.matchAll(DECLARATION)) {
        symbols.add(declared ?? assigned);
      }
    },
    generateBundle: {
      order: "post",
      handler(_options, bundle) {
        const scripts = Object.values(bundle)
          .filter((output) => output.type === "chunk")
          .map((chunk) => ({
            asset: `app:///${chunk.fileName}`,
            digest: createHash("sha256").update(chunk.code).digest("hex"),
          }))
          .sort((a, b) => a.asset.localeCompare(b.asset));
        const source = JSON.stringify({
          symbols: [...symbols].sort(),
          files: [...files].sort(),
          assets: scripts.map(({ asset }) => asset),
          debug_ids: Object.fromEntries(scripts.map(({ asset, digest }) => [asset, uuidFrom(digest)])),
          asset_hashes: Object.fromEntries(scripts.map(({ asset, digest }) => [asset, digest])),
        });
        this.emitFile({ type: "asset", fileName: "telemetry-symbols.json", source });
      },
    },
  };
}
