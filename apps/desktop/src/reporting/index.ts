export { reportCommand } from "./commandEvents";
export {
  connectReporter,
  countBucket,
  type ErrorContext,
  type Reporter,
  report,
  Span,
  type UiBoundary,
} from "./report";
export { reportSetting } from "./settings";
export { useScreen } from "./useScreen";
