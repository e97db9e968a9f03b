// Builds the window benchmark's page drawn by its script, as the application's page is built.
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

const here = (path: string) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
  root: here("."),
  cacheDir: here("../../../.cache/vite-script-page"),
  plugins: [react()],
  logLevel: "warn",
  build: {
    outDir: process.env.VORLEN_WEB_OUT ?? here("../../../build/script-page"),
    emptyOutDir: true,
    target: "safari17.5",
    modulePreload: false,
    reportCompressedSize: false,
  },
});
