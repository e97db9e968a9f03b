import { report } from "@/reporting";

const FRAME_BUDGET_MS = 1000 / 60 + 1;
const LINGER_MS = 500;

let lastScroll = 0;
let watching = false;

function watchFrames(previous: number) {
  requestAnimationFrame((now) => {
    report.timing({
      task_kind: "grid_scroll",
      outcome: "completed",
      count_bucket: "zero",
      duration_ms: Math.round(now - previous),
      frames_over_budget: now - previous > FRAME_BUDGET_MS ? 1 : 0,
    });
    watching = now - lastScroll < LINGER_MS;
    if (watching) watchFrames(now);
  });
}

/** Times every frame until shortly after the scrolling has stopped. */
export function timeScrolling() {
  lastScroll = performance.now();
  if (!watching) requestAnimationFrame(watchFrames);
  watching = true;
}
