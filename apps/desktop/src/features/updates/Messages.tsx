import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { MessageView } from "@/ipc";
import { Button, Dialog, IconButton } from "@/ui";
import { imageUrl, interact, useMessages } from "./content";
import { MessageActions } from "./MessageActions";
import "./Messages.css";

function MessageImage({ view }: { view: MessageView }) {
  const source = imageUrl(view);
  return source ? <img className="message-image" src={source} alt="" /> : null;
}

/** The notices shown since the window opened; leaving the loupe does not show one again. */
const noticesShown = new Set<string>();

function NoticeRow({ view }: { view: MessageView }) {
  const { message } = view;
  useEffect(() => {
    if (noticesShown.has(message.id)) return;
    noticesShown.add(message.id);
    void interact(message, "shown", true);
  }, [message]);
  return (
    <section className="message-notice" aria-label={message.title}>
      <MessageImage view={view} />
      <div className="message-text">
        <strong>{message.title}</strong>
        <p>{message.body}</p>
      </div>
      <div className="message-actions">
        <MessageActions message={message} />
        <IconButton label="Dismiss" onClick={() => void interact(message, "dismissed")}>
          <X />
        </IconButton>
      </div>
    </section>
  );
}

/** The notices of the update host that the user has not dismissed, above the grid. */
export function Notices() {
  const notices = useMessages("notice").filter((view) => !view.dismissed);
  return notices.slice(0, 1).map((view) => <NoticeRow key={view.message.id} view={view} />);
}

/** Shows each new item of what's new once, as the window opens. */
export function WhatsNew() {
  const fresh = useMessages("whats_new").filter((view) => !view.seen && !view.dismissed);
  const [shown, setShown] = useState<MessageView[]>();
  const asked = useRef(false);
  useEffect(() => {
    if (asked.current || fresh.length === 0) return;
    asked.current = true;
    // Each item is claimed first, so that it is shown once however often the feed changes.
    void Promise.all(fresh.map((view) => interact(view.message, "claim", true))).then((claimed) =>
      setShown(fresh.filter((_, index) => claimed[index])),
    );
  }, [fresh]);
  useEffect(() => {
    for (const view of shown ?? []) void interact(view.message, "shown");
  }, [shown]);
  if (!shown?.length) return null;
  const close = () => setShown([]);
  return (
    <Dialog
      title="What's new"
      size="medium"
      onClose={close}
      footer={
        <Button variant="primary" data-autofocus onClick={close}>
          Done
        </Button>
      }
    >
      <div className="whats-new">
        {shown.map((view) => (
          <article key={view.message.id}>
            <MessageImage view={view} />
            <h3>{view.message.title}</h3>
            <p>{view.message.body}</p>
            <div className="message-actions">
              <MessageActions message={view.message} onRun={close} />
            </div>
          </article>
        ))}
      </div>
    </Dialog>
  );
}
