export type * from "./bindings";
export { errorCode, errorMessage, IpcError, inWordsOf, toldAs } from "./errors";
export { listen, useListening, useNativeEvent } from "./events";
export {
  type ArgsOf,
  type CommandName,
  holdCallsUntil,
  invoke,
  invokeUnreported,
  LIBRARY_CHANGED,
  loadLibrary,
  type ResultOf,
  tell,
  whenLibraryChanged,
} from "./invoke";
export { queryClient } from "./query";
