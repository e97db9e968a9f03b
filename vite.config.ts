import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { telemetrySymbols } from "./apps/desktop/symbols.js";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  root: here("apps/desktop"),
  cacheDir: here(".cache/vite"),
  plugins: [react(), telemetrySymbols(here("apps/desktop"))],
  resolve: { alias: { "@": here("apps/desktop/src") } },
  build: {
    outDir: process.env.VORLEN_WEB_OUT ?? here("build/web"),
    emptyOutDir: true,
    target: "safari17.5",
    // The page is served from memory, so one bundle loads faster than many.
    cssCodeSplit: false,
    modulePreload: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2000,
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testing/setup.ts"],
    maxWorkers: 3,
    testTimeout: 30_000,
  },
});
