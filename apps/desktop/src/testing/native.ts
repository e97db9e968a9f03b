import { act } from "@testing-library/react";
import type { ArgsOf, CommandName, Events, GridQuery, ResultOf } from "@/ipc";

type Bodies = {
  [Name in CommandName]?: (args: ArgsOf<Name>) => ResultOf<Name> | Promise<ResultOf<Name>>;
};

/** Stands in for the native side. A body fails its command by throwing the error's wire value. */
export function fakeNative(bodies: Bodies) {
  const calls: { invoke: CommandName; args: unknown }[] = [];
  const postMessage = async (message: string) => {
    const call: { invoke: CommandName; args: never } = JSON.parse(message);
    calls.push(call);
    const body = bodies[call.invoke];
    try {
      return JSON.stringify(body ? { ok: await body(call.args) } : { error: "unknown command" });
    } catch (error) {
      return JSON.stringify({ error });
    }
  };
  window.webkit = { messageHandlers: { vorlen: { postMessage } } };
  return {
    /** The arguments of every call of `name` so far. */
    callsOf: <Name extends CommandName>(name: Name) =>
      calls.filter((call) => call.invoke === name).map((call) => call.args as ArgsOf<Name>),
  };
}

export function nativeError(code: string, message = "it failed") {
  return { error: { code, message }, event_id: null };
}

export function emit<Name extends keyof Events>(event: Name, payload: Events[Name]) {
  return act(async () => {
    window.dispatchEvent(new CustomEvent("vorlen-event", { detail: { event, payload } }));
  });
}

/** The grid of every photo, as the window first shows it. */
export const ALL_PHOTOS: GridQuery = {
  shoot_uid: null,
  cull: null,
  hide_rejects: false,
  sort: "capture",
  descending: false,
};
