import { useEffect } from "react";
import { type DeepLinkOutcome, tell, useNativeEvent } from "@/ipc";
import { toast } from "@/ui";

const LINKS: Record<DeepLinkOutcome["route"], string> = {
  auth_callback: "Sign-in links",
  gallery: "Gallery links",
  image: "Photo links",
  phone_sync_connect: "Phone sync links",
};

/** Says so when a link that opened Vorlen leads nowhere. A link that is ready has its own listener. */
export function useDeepLinks() {
  useNativeEvent("deep-link-outcome", ({ route, status }) => {
    if (status === "ready") return;
    const verdict =
      status === "not_supported" ? "not supported in this version" : "not available yet";
    toast({ text: `${LINKS[route]} are ${verdict}.` });
  });
  useEffect(() => tell("deep_link_ready"), []);
}
