import { TriangleAlert } from "lucide-react";
import { Component, type ReactNode } from "react";
import { report, type UiBoundary } from "@/reporting";
import { Button } from "./Button";
import { EmptyState } from "./EmptyState";

const SUBJECTS: Record<UiBoundary, string> = {
  root: "Vorlen's window",
  grid: "The grid",
  loupe: "The loupe",
  sidebar: "The sidebar",
  settings: "Settings",
  sheets: "This sheet",
};

interface Props {
  area: UiBoundary;
  /** Puts the failure notice somewhere other than in place of the children. */
  frame?(notice: ReactNode): ReactNode;
  children: ReactNode;
}

/** Keeps a fault in one area from taking the whole window with it. */
export class ErrorBoundary extends Component<Props, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  override componentDidCatch(error: unknown) {
    report.error({ kind: "react_render_error", boundary: this.props.area }, error);
  }

  override render() {
    const { area, frame, children } = this.props;
    if (!this.state.failed) return children;
    const notice = (
      <EmptyState
        icon={TriangleAlert}
        title={`${SUBJECTS[area]} could not be shown`}
        text="Your photos and saved decisions are not affected."
      >
        <Button onClick={() => this.setState({ failed: false })}>Try again</Button>
      </EmptyState>
    );
    return frame ? frame(notice) : notice;
  }
}
