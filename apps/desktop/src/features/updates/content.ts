import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import {
  type ContentMessage,
  invoke,
  type MessageInteraction,
  type MessageKind,
  type MessageView,
  queryClient,
  useNativeEvent,
} from "@/ipc";

const CONTENT_KEY = ["content"] as const;

/**
 * The messages of the update host that apply now. Read again when the feed changes, and when the
 * next message starts or ends.
 */
export function useMessages(kind?: MessageKind): MessageView[] {
  const { data } = useQuery({
    queryKey: CONTENT_KEY,
    queryFn: () => invoke("content_snapshot"),
    staleTime: Number.POSITIVE_INFINITY,
  });
  useNativeEvent("content-changed", () => queryClient.invalidateQueries({ queryKey: CONTENT_KEY }));
  const refreshAfter = data?.refreshAfterMs;
  useEffect(() => {
    if (refreshAfter === undefined) return;
    const timer = setTimeout(
      () => queryClient.invalidateQueries({ queryKey: CONTENT_KEY }),
      refreshAfter,
    );
    return () => clearTimeout(timer);
  }, [refreshAfter, data]);
  const messages = data?.messages ?? [];
  return kind ? messages.filter((view) => view.message.kind === kind) : messages;
}

/** Records what the user did with a message; a refusal or failure changes nothing to show. */
export function interact(
  message: ContentMessage,
  interaction: MessageInteraction,
  automatic = false,
) {
  return invoke("content_interact", { id: message.id, interaction, automatic }).catch(() => false);
}

/** The picture of a message, when the feed's cache holds it. */
export function imageUrl(view: MessageView) {
  return view.imagePath ? `vrn://localhost${view.imagePath}` : undefined;
}
