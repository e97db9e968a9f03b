export { appearance, applyLook, INTERFACE_SIZES, interfaceSize, useRem, warmth } from "./look";
export {
  flag,
  loadPreferences,
  oneOf,
  Preference,
  preferencesUnreadable,
  record,
} from "./preference";
export { Setting } from "./setting";
