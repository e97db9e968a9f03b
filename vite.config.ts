import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import type { Rollup } from "vite";
import { defineConfig } from "vitest/config";
import { telemetrySymbols } from "./apps/desktop/symbols.js";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

/**
 * Keeps what the first screen shares with a later part in the first screen's script, which
 * Rollup would otherwise put in a third one that the first must load before it can run.
 */
function firstScreenOrLater(id: string, { getModuleInfo }: Rollup.ManualChunkMeta) {
  const seen = new Set<string>();
  const importedStatically = (module: string): boolean => {
    if (seen.has(module)) return false;
    seen.add(module);
    const info = getModuleInfo(module);
    if (!info) return false;
    if (info.isEntry) return true;
    return info.importers.some(importedStatically);
  };
  return importedStatically(id) ? "index" : undefined;
}

export default defineConfig({
  root: here("apps/desktop"),
  cacheDir: here(".cache/vite"),
  plugins: [react(), telemetrySymbols(here("apps/desktop"))],
  resolve: { alias: { "@": here("apps/desktop/src") } },
  build: {
    outDir: process.env.VORLEN_WEB_OUT ?? here("build/web"),
    emptyOutDir: true,
    target: "safari17.5",
    // The page is served from memory, so one script loads faster than many: the first screen's is
    // one, and each part that it does without (see `src/lib/later.ts`) is one more.
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
    reportCompressedSize: false,
    rollupOptions: { output: { manualChunks: firstScreenOrLater } },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    maxWorkers: 3,
    testTimeout: 30_000,
  },
});
