import { ChevronDown } from "lucide-react";
import { useEffect } from "react";
import { ActionButton, useActions } from "@/actions";
import { catalogChanges } from "@/features/library/catalog";
import type { PassProgressDto, PassScopeDto } from "@/ipc";
import { coalesce } from "@/lib/coalesce";
import { formatCount, plural } from "@/lib/format";
import { Button, Menu, ProgressBar } from "@/ui";
import { beginPass, finishPass, includeNewPhotos, refreshPass } from "./pass";

const SCOPES: Record<PassScopeDto, string> = {
  all: "All photos",
  picks_and_maybes: "Picks and maybes",
};

export function PassProgress({ progress }: { progress: PassProgressDto }) {
  const { shoot_id, scope, eligible, remaining, new_photos, passes_before } = progress;
  useEffect(() => catalogChanges.subscribe(coalesce(250, refreshPass)), []);
  useActions({ "pass.finish": finishPass });

  // A photo is seen once it was shown or decided: the same count by which Finish says what is left.
  const done = eligible - remaining;
  const scopes = () =>
    (Object.keys(SCOPES) as PassScopeDto[]).map((choice) => ({
      label: SCOPES[choice],
      checked: choice === scope,
      run: () => choice !== scope && beginPass(shoot_id, choice),
    }));
  return (
    <>
      {new_photos > 0 && (
        <Button size="small" onClick={includeNewPhotos}>
          Include {plural(new_photos, "new photo")}
        </Button>
      )}
      <Menu groups={() => [scopes()]}>
        <Button variant="quiet" title={SCOPES[scope]}>
          Pass {passes_before + 1}
          {scope !== "all" && <span className="roomy-only">· {SCOPES[scope]}</span>}
          <ChevronDown aria-hidden />
        </Button>
      </Menu>
      <div className="pass-progress">
        <span>
          {formatCount(done)} of {formatCount(eligible)} seen
        </span>
        <ProgressBar label="Pass progress" share={done / eligible} />
      </div>
      <ActionButton
        action="pass.finish"
        variant={eligible > 0 && remaining === 0 ? "primary" : "secondary"}
      >
        Finish
      </ActionButton>
    </>
  );
}
