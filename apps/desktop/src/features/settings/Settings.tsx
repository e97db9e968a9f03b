import { useQuery } from "@tanstack/react-query";
import {
  CircleCheck,
  CircleUser,
  FolderDown,
  HardDrive,
  LayoutGrid,
  type LucideIcon,
  RefreshCw,
  Send,
  ShieldCheck,
  Smartphone,
  SunMoon,
} from "lucide-react";
import { Tabs } from "radix-ui";
import { type ComponentType, useEffect } from "react";
import { AccountSettings } from "@/features/account/AccountSettings";
import { hasAccount, useAccount } from "@/features/account/account";
import { PhoneSettings, usePhoneSyncVisible } from "@/features/companion/PhoneSettings";
import { PrivacySettings } from "@/features/privacy/PrivacySettings";
import { UpdateSettings, useUpdatesConfigured } from "@/features/updates/UpdateSettings";
import { invoke } from "@/ipc";
import { useStore } from "@/lib/store";
import { preferencesUnreadable } from "@/preferences";
import { report, useScreen } from "@/reporting";
import { Dialog, ErrorBoundary, Notice } from "@/ui";
import { AppearanceSettings } from "./AppearanceSettings";
import { CullingSettings } from "./CullingSettings";
import { GridSettings } from "./GridSettings";
import { HandoffSettings } from "./HandoffSettings";
import { ImportSettings } from "./ImportSettings";
import { StorageSettings } from "./StorageSettings";
import "./Settings.css";

interface Page {
  title: string;
  icon: LucideIcon;
  Content: ComponentType;
}

const PAGES: Page[] = [
  { title: "Interface", icon: SunMoon, Content: AppearanceSettings },
  { title: "Culling", icon: CircleCheck, Content: CullingSettings },
  { title: "Grid", icon: LayoutGrid, Content: GridSettings },
  { title: "Import", icon: FolderDown, Content: ImportSettings },
  { title: "Hand-off", icon: Send, Content: HandoffSettings },
  { title: "Storage", icon: HardDrive, Content: StorageSettings },
  { title: "Privacy", icon: ShieldCheck, Content: PrivacySettings },
];

/** Only for a build with an account. */
const ACCOUNT_PAGE: Page = { title: "Account", icon: CircleUser, Content: AccountSettings };
/** Shown only where the build names an update host. */
const UPDATES: Page = { title: "Updates", icon: RefreshCw, Content: UpdateSettings };
/** Only for a build with a cloud to sync with. */
const PHONE_PAGE: Page = { title: "Phone", icon: Smartphone, Content: PhoneSettings };

export function Settings({ page = "Interface", onClose }: { page?: string; onClose(): void }) {
  useScreen("settings");
  useEffect(() => report.event({ name: "settings_viewed" }), []);
  const { data: account } = useAccount();
  const updates = useUpdatesConfigured();
  const phone = usePhoneSyncVisible();
  const unreadable = useStore(preferencesUnreadable);
  const { data: placesUnreadable } = useQuery({
    queryKey: ["remembered-paths-notice"],
    queryFn: () => invoke("library_remembered_paths_notice"),
    gcTime: 0,
  });
  const pages = [
    ...PAGES,
    ...(updates ? [UPDATES] : []),
    ...(hasAccount(account) ? [ACCOUNT_PAGE] : []),
    ...(phone ? [PHONE_PAGE] : []),
  ];
  return (
    <Dialog title="Settings" size="large" className="settings" onClose={onClose}>
      {unreadable && <Notice tone="warning">{unreadable}</Notice>}
      {placesUnreadable && <Notice tone="warning">{placesUnreadable}</Notice>}
      <Tabs.Root className="settings-pages" orientation="vertical" defaultValue={page}>
        <Tabs.List className="settings-tabs" aria-label="Settings pages">
          {pages.map(({ title, icon: Icon }) => (
            <Tabs.Trigger key={title} value={title} data-autofocus={title === page || undefined}>
              <Icon aria-hidden />
              {title}
            </Tabs.Trigger>
          ))}
        </Tabs.List>
        {pages.map(({ title, Content }) => (
          <Tabs.Content key={title} value={title} className="settings-page" tabIndex={-1}>
            <ErrorBoundary area="settings">
              <Content />
            </ErrorBoundary>
          </Tabs.Content>
        ))}
      </Tabs.Root>
    </Dialog>
  );
}
