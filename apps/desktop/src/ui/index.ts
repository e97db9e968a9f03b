export { Button, type ButtonProps, IconButton } from "./Button";
export { Dialog } from "./Dialog";
export { EmptyState, FailedState, LoadingState } from "./EmptyState";
export { ErrorBoundary } from "./ErrorBoundary";
export { FormDialog } from "./FormDialog";
export {
  Field,
  InlineName,
  type Option,
  Segmented,
  Select,
  SettingRow,
  Slider,
  Switch,
  SwitchRow,
  TextField,
} from "./fields";
export { Keys } from "./Keys";
export { ContextMenu, Menu, type MenuGroups, type MenuItem, openContextMenu } from "./Menu";
export { Notice, type Tone } from "./Notice";
export { ProgressBar, Spinner } from "./Progress";
export { confirm, openSheet, SheetHost } from "./sheets";
export { Tooltip } from "./Tooltip";
export {
  dismissToast,
  isShown as isToastShown,
  type Toast,
  Toaster,
  toast,
  toastFailure,
  toastFollowing,
  toastWhileLong,
} from "./toasts";
