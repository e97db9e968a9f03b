import { useEffect } from "react";
import { settledAccount } from "@/features/account/account";
import { Settings } from "@/features/settings/Settings";
import { type DeepLinkOutcome, tell, useNativeEvent } from "@/ipc";
import { openSheet, toast } from "@/ui";

const LINKS: Record<DeepLinkOutcome["route"], string> = {
  auth_callback: "Sign-in links",
  gallery: "Gallery links",
  image: "Photo links",
  phone_sync_connect: "Phone sync links",
};

/**
 * The phone's link to connect this computer leads to the page where that is done; the user starts
 * it there, since a link alone never opens the browser. Before the account lets the user in, there
 * is no such page yet. A link that launched Vorlen arrives before the account is known, so it waits
 * for that.
 */
async function connectPhone() {
  const account = await settledAccount();
  if (!account.shell_allowed) {
    toast({ text: "Sign in to Vorlen first, then open the link from your phone again." });
    return;
  }
  openSheet((close) => <Settings page="Phone" onClose={close} />);
}

/** Acts on a link that opened Vorlen, or says so when it leads nowhere. Sign-in links need nothing here. */
export function useDeepLinks() {
  useNativeEvent("deep-link-outcome", ({ route, status }) => {
    if (status === "ready") {
      if (route === "phone_sync_connect") void connectPhone();
      return;
    }
    const verdict =
      status === "not_supported" ? "not supported in this version" : "not available yet";
    toast({ text: `${LINKS[route]} are ${verdict}.` });
  });
  useEffect(() => tell("deep_link_ready"), []);
}
