import { X } from "lucide-react";
import { Dialog as Radix } from "radix-ui";
import { type CSSProperties, type ReactNode, useRef, useState } from "react";
import { classes } from "@/lib/classes";
import { Button } from "./Button";
import { useRoomForToasts } from "./toasts";
import "./Dialog.css";

interface Props {
  title: string;
  description?: ReactNode;
  size?: "small" | "medium" | "large";
  /** The buttons at the foot, the main one last. Without any, the dialog gets a close button. */
  footer?: ReactNode;
  className?: string;
  onClose(): void;
  /** Where the focus goes once it closes, where not back to whatever had it before. */
  focusAfter?(): HTMLElement | null | undefined;
  children?: ReactNode;
}

/**
 * A modal sheet, open for as long as it is rendered. The element marked `data-autofocus` takes the
 * focus, and whatever had the focus before gets it back.
 */
export function Dialog(props: Props) {
  const { title, description, size = "small", footer, className, onClose, children } = props;
  const [opener] = useState(() => document.activeElement);
  const sheet = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const roomForToasts = useRoomForToasts(isCutShort);

  function isCutShort() {
    const scroller = body.current;
    return !!scroller && scroller.scrollHeight > scroller.clientHeight;
  }

  function takeFocus(event: Event) {
    event.preventDefault();
    (sheet.current?.querySelector<HTMLElement>("[data-autofocus]") ?? sheet.current)?.focus();
  }

  function returnFocus(event: Event) {
    event.preventDefault();
    const next = props.focusAfter?.() ?? opener;
    if (next instanceof HTMLElement && document.activeElement === document.body) next.focus();
  }

  return (
    <Radix.Root open onOpenChange={onClose}>
      <Radix.Portal>
        <Radix.Overlay
          className="dialog-scrim"
          data-toasts={roomForToasts > 0 || undefined}
          style={{ "--toasts-height": `${roomForToasts}px` } as CSSProperties}
        >
          <Radix.Content
            ref={sheet}
            className={classes("dialog", `dialog-${size}`, className)}
            onOpenAutoFocus={takeFocus}
            onCloseAutoFocus={returnFocus}
            // A stray click must not throw away a half-made choice.
            onInteractOutside={(event) => footer && event.preventDefault()}
            {...(description ? {} : { "aria-describedby": undefined })}
          >
            <header className="dialog-header">
              <Radix.Title className="dialog-title">{title}</Radix.Title>
              {!footer && (
                <Button
                  variant="quiet"
                  className="button-icon"
                  icon={X}
                  aria-label="Close"
                  onClick={onClose}
                />
              )}
            </header>
            <div ref={body} className="dialog-body">
              {description && <Radix.Description className="soft">{description}</Radix.Description>}
              {children}
            </div>
            {footer && <footer className="dialog-footer">{footer}</footer>}
          </Radix.Content>
        </Radix.Overlay>
      </Radix.Portal>
    </Radix.Root>
  );
}
