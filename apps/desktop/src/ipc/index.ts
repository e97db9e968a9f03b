export type * from "./bindings";
export { errorCode, errorMessage, IpcError } from "./errors";
export { listen, useListening, useNativeEvent } from "./events";
export {
  type ArgsOf,
  type CommandName,
  invoke,
  invokeUnreported,
  type ResultOf,
  tell,
} from "./invoke";
export { queryClient } from "./query";
