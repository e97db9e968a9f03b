import { Image } from "lucide-react";
import { Thumbnail } from "@/features/photos/Thumbnail";
import type { ShootDto } from "@/ipc";
import { useCoverPath } from "./queries";

export function ShootCover({ shoot }: { shoot: ShootDto }) {
  const path = useCoverPath(shoot);
  if (path) return <Thumbnail cover path={path} rotation={shoot.cover_rotation} />;
  return (
    <div className="thumb thumb-cover faint">
      <Image aria-hidden />
    </div>
  );
}
