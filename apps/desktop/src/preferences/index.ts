export { appearance, applyLook, INTERFACE_SIZES, interfaceSize, warmth } from "./look";
export { flag, loadPreferences, oneOf, Preference, record } from "./preference";
