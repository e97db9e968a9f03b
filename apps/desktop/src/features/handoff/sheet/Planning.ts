import type { InfiniteData } from "@tanstack/react-query";
import { catalogKey, rereadCatalog } from "@/features/library/catalog";
import { decisions } from "@/features/photos/decisions";
import {
  type HandoffDestinationDto,
  type HandoffPrepared,
  type HandoffPrepareRequest,
  type HandoffScope,
  invoke,
  queryClient,
  type ShootsPageDto,
  tell,
} from "@/ipc";
import { plural } from "@/lib/format";
import { approve } from "../Folders";
import { Explained, refusalOf, renameWouldReplace, unsavedDecisions } from "../messages";

/**
 * The folders that one sheet has had pinned, and its plan. Those that no job takes are given back,
 * and so is every plan that will not be started.
 */
export class Planning {
  readonly #held = new Set<string>();
  #pinnedForPlan: string[] = [];
  #plan: string | undefined;
  #queue: Promise<unknown> = Promise.resolve();

  async pickFolder() {
    return this.#hold(await invoke("handoff_pick_package", { request: { source_root_ids: [] } }));
  }

  async lastSelects(scope: HandoffScope) {
    const last = await invoke("handoff_selects_default", { scope });
    this.#hold(last.destination);
    return last;
  }

  /** Replaces the last plan. One that is no longer wanted when its turn comes is not made. */
  prepare(request: HandoffPrepareRequest, signal: AbortSignal) {
    return this.#inTurn(async () => {
      signal.throwIfAborted();
      // The plan must see the decision that was made a moment ago.
      await decisions
        .inTurn(async () => {})
        .catch((error) => {
          throw unsavedDecisions(error);
        });
      this.#release(this.#pinnedForPlan);
      this.#discardPlan();
      const plan = await invoke("handoff_prepare", { request }).catch(async (error) => {
        throw (
          (await goneSince(request.scope, error)) ?? renameWouldReplace(request, error) ?? error
        );
      });
      this.#plan = plan.plan_token ?? undefined;
      const pinned = plan.destinations.filter(({ token }) => token !== request.destination_token);
      this.#pinnedForPlan = pinned.map(({ token }) => token);
      for (const folder of pinned) this.#hold(folder);
      return plan;
    });
  }

  /**
   * Takes in the originals that the plan found edited in place by another program, as they are
   * now. Answers how many were; the plan must be made again.
   */
  takeEdited(plan: HandoffPrepared) {
    return this.#inTurn(async () => {
      const request = { image_ids: plan.edited_originals };
      return Number((await invoke("handoff_take_edited_originals", { request })).taken);
    });
  }

  /** Answers the job's uid. */
  start(plan: HandoffPrepared) {
    return this.#inTurn(async () => {
      await approve(plan);
      const uid = await invoke("handoff_start", { request: { job_uid: plan.plan_token ?? "" } });
      if (this.#plan === plan.plan_token) this.#plan = undefined;
      for (const { token } of plan.destinations) this.#held.delete(token);
      return uid;
    });
  }

  close() {
    void this.#inTurn(async () => {
      this.#release([...this.#held]);
      this.#discardPlan();
    });
  }

  #inTurn<T>(task: () => Promise<T>) {
    const result = this.#queue.then(task);
    this.#queue = result.catch(() => {});
    return result;
  }

  #discardPlan() {
    if (this.#plan) tell("handoff_discard_plan", { request: { job_uid: this.#plan } });
    this.#plan = undefined;
  }

  #hold(folder: HandoffDestinationDto | null) {
    if (folder) this.#held.add(folder.token);
    return folder;
  }

  #release(tokens: string[]) {
    for (const token of tokens) {
      if (this.#held.delete(token)) tell("handoff_discard_destination", { request: { token } });
    }
  }
}

const isGone = (scope: HandoffScope, code: string | undefined) =>
  (scope.kind === "explicit" && code === "photo_unavailable") ||
  (scope.kind === "shoot" && code === "invalid_request");

/**
 * Photos or a shoot removed since they were chosen are refused with the words of an unread drive
 * or of bad settings; the catalog tells which it was.
 */
async function goneSince(scope: HandoffScope, refusal: unknown) {
  if (!isGone(scope, refusalOf(refusal))) return undefined;
  try {
    if (scope.kind === "explicit") {
      const chosen = new Set(scope.ids).size;
      const { count } = await invoke("catalog_selection_details", { request: { ids: scope.ids } });
      const gone = chosen - Number(count);
      if (gone <= 0) return undefined;
      const which =
        gone === chosen ? "The chosen photos have" : plural(gone, "photo has", "photos have");
      const words = `${which} left the library since they were chosen. Choose the photos again.`;
      return new Explained(words, refusal);
    }
    if (scope.kind !== "shoot") return undefined;
    await rereadCatalog();
    const shoots = queryClient.getQueryData<InfiniteData<ShootsPageDto>>(catalogKey("shoots"));
    const known = shoots?.pages.flatMap((page) => page.shoots);
    if (!known || known.some(({ id }) => id === scope.shoot_uid)) return undefined;
    return new Explained("This shoot has been removed from the library.", refusal);
  } catch {
    return undefined; // The refusal is told as it stands.
  }
}
