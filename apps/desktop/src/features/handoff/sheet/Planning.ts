import { decisions } from "@/features/photos/decisions";
import {
  type HandoffDestinationDto,
  type HandoffPrepared,
  type HandoffPrepareRequest,
  type HandoffScope,
  invoke,
  tell,
} from "@/ipc";
import { approve } from "../Folders";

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
      await decisions.inTurn(async () => {});
      this.#release(this.#pinnedForPlan);
      this.#discardPlan();
      const plan = await invoke("handoff_prepare", { request });
      this.#plan = plan.plan_token ?? undefined;
      const pinned = plan.destinations.filter(({ token }) => token !== request.destination_token);
      this.#pinnedForPlan = pinned.map(({ token }) => token);
      for (const folder of pinned) this.#hold(folder);
      return plan;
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
