import { Image } from "lucide-react";
import { Thumbnail } from "@/features/photos/Thumbnail";
import type { ShootDto } from "@/ipc";
import { useCoverPaths } from "./queries";

export function ShootCover({ shoot }: { shoot: ShootDto }) {
  const { path, fallback } = useCoverPaths(shoot);
  if (path)
    return <Thumbnail cover path={path} fallback={fallback} rotation={shoot.cover_rotation} />;
  return (
    <div className="thumb thumb-cover faint">
      <Image aria-hidden />
    </div>
  );
}
