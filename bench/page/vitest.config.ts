import { defineConfig } from "vitest/config";
import shared from "../../vite.config";

// The page's soak runs its own code under the same set-up as its tests, one file on its own.
export default defineConfig({
  ...shared,
  test: { ...shared.test, include: ["../../bench/page/*.soak.ts"], maxWorkers: 1 },
});
