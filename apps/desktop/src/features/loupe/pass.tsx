import { goToShoot } from "@/features/library/navigation";
import { decisions } from "@/features/photos/decisions";
import { cullFilter, photos } from "@/features/photos/view";
import { type CullPassSource, invoke, type PassProgressDto, type PassScopeDto, tell } from "@/ipc";
import { plural } from "@/lib/format";
import { Store } from "@/lib/store";
import { countBucket, report, Span } from "@/reporting";
import { openSheet, toast, toastFailure } from "@/ui";
import { enlarge, mode } from "./mode";
import { PassSummary } from "./PassSummary";
import { endWaits } from "./reports";
import { walk } from "./walk";

/** The walk through one shoot that is under way in the loupe. */
export const pass = new Store<PassProgressDto | undefined>(undefined);

const passing = new Span("cull_pass");
let startedBy: CullPassSource = "manual";

/** Takes in an answer, unless its pass has ended meanwhile. */
function adopt(progress: PassProgressDto) {
  if (progress.pass_id === pass.get()?.pass_id) pass.set(progress);
}

function currentRequest() {
  const pass_id = pass.get()?.pass_id;
  return pass_id ? { pass_id } : undefined;
}

/**
 * The first photo still to be seen in the order that the walk takes, which is the grid's; the
 * catalog's own first is in the order of capture.
 */
async function firstUnseen(pass_id: string, inCaptureOrder: string) {
  const unseen = await invoke("cull_pass_unvisited_ids", { request: { pass_id } });
  return (await walk.firstOf(unseen)) ?? inCaptureOrder;
}

async function goToStart({ pass_id, scope }: PassProgressDto) {
  const request = { pass_id };
  const check = await invoke("cull_pass_check", { request });
  await photos.refresh();
  await walk.restrict(
    scope === "all" ? undefined : await invoke("cull_pass_visible_ids", { request }),
  );
  if (check.kind === "incomplete" && check.first_unvisited)
    await photos.seek(await firstUnseen(pass_id, check.first_unvisited));
  else walk.goTo(0);
}

/** Opens a shoot in the loupe, at its first undecided photo. */
export async function startPass(shoot_id: string, scope: PassScopeDto, source: CullPassSource) {
  passing.begin();
  goToShoot(shoot_id);
  cullFilter.set("all");
  const request = { shoot_id, scope };
  const held = await invoke("cull_pass_active", { request });
  const progress =
    held?.scope === scope
      ? held
      : await decisions.inTurn(() => invoke("cull_pass_start", { request }));
  await goToStart(progress);
  if (walk.length === 0) {
    tell("cull_pass_cancel", { request: { pass_id: progress.pass_id } });
    await walk.restrict();
    return toast({ text: "There are no photos to cull here" });
  }
  pass.set(progress);
  startedBy = source;
  report.event({ name: "cull_pass_started", source });
  enlarge("loupe", "pass");
}

export function beginPass(
  shootId: string,
  scope: PassScopeDto = "all",
  source: CullPassSource = "manual",
) {
  startPass(shootId, scope, source).catch((error) => {
    passing.end("failed");
    toastFailure("Culling could not start")(error);
  });
}

/** Goes back to the grid. An unfinished pass is not counted, but its decisions stay. */
export function leaveLoupe() {
  const request = currentRequest();
  if (request) {
    tell("cull_pass_cancel", { request });
    report.event({ name: "cull_pass_cancelled" });
  }
  endWaits("cancelled");
  pass.set(undefined);
  void walk.restrict();
  mode.set("grid");
}

// The counters are a convenience: when one answer fails, the next puts them right.
const ignore = () => {};

export function visit(image_id: string) {
  const request = currentRequest();
  if (request) invoke("cull_pass_visit", { request: { ...request, image_id } }).then(adopt, ignore);
}

export async function refreshPass() {
  const request = currentRequest();
  if (request) await invoke("cull_pass_refresh", { request }).then(adopt, ignore);
}

export function includeNewPhotos() {
  const request = currentRequest();
  if (!request) return;
  invoke("cull_pass_include_new", { request }).then(
    adopt,
    toastFailure("The new photos could not be included"),
  );
}

function offerTheRest(pass_id: string, remaining: number, first: string | null) {
  if (!first) return toast({ key: "pass", text: "None of this pass’s photos is in the shoot now" });
  const run = () => {
    cullFilter.set("all");
    void photos
      .refresh()
      .then(() => firstUnseen(pass_id, first))
      .catch(() => first)
      .then((id) => photos.seek(id));
  };
  const text = `${plural(remaining, "photo")} not seen yet`;
  toast({ key: "pass", text, action: { label: "Go to the first", run } });
}

function reportFinished(decided: number) {
  passing.end("completed", decided);
  report.event({
    name: "cull_pass_completed",
    count_bucket: countBucket(decided),
    source: startedBy,
  });
  report.event({ name: "finish_completed" });
}

async function finish(request: { pass_id: string }) {
  const finishing = new Span("finish").begin();
  const outcome = await decisions.inTurn(() => invoke("cull_pass_finish", { request }));
  finishing.end(outcome.kind === "completed" ? "completed" : "failed");
  if (outcome.kind === "incomplete") {
    // The refused finish counted the pass afresh; the header takes the same count.
    await refreshPass();
    return offerTheRest(request.pass_id, outcome.remaining, outcome.first_unvisited);
  }
  const finished = pass.get();
  if (finished?.pass_id !== request.pass_id) return;
  reportFinished(outcome.summary.decided);
  pass.set(undefined);
  leaveLoupe();
  openSheet((close) => (
    <PassSummary
      summary={outcome.summary}
      scope={finished.scope}
      photoCount={finished.eligible}
      onNarrow={() => {
        report.event({ name: "cull_pass_again_chosen" });
        beginPass(finished.shoot_id, "picks_and_maybes");
      }}
      onClose={close}
    />
  ));
}

/** Counts the pass and sums it up, or says what is still to be seen. */
export function finishPass() {
  const request = currentRequest();
  if (request) finish(request).catch(toastFailure("The pass could not be finished"));
}
