export { reportCommand } from "./commandEvents";
export { failureCode } from "./failureCode";
export {
  connectReporter,
  countBucket,
  durationBucket,
  type ErrorContext,
  type Reporter,
  report,
  Span,
  type UiBoundary,
} from "./report";
export { reportSetting } from "./settings";
export { useScreen } from "./useScreen";
