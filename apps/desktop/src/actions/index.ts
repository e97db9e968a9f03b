export { keysOf, singleKeyShortcuts } from "./chords";
export { ActionButton, actionItem, ToolbarAction } from "./controls";
export { finishKeyLater, listenForShortcuts } from "./keyboard";
export { type Handlers, isOffered, runAction, useActions, useOffered, type Via } from "./registry";
export { ShortcutSheet } from "./ShortcutSheet";
export { ACTIONS, type ActionName } from "./table";
