// A real exFAT volume on a loop device, which a stand-in for UDisks calls an SD card.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";

const run = (program, ...args) => execFileSync(program, args, { stdio: "pipe" }).toString().trim();
const firstLine = async (child) => String(await once(child.stdout, "data")).trim();

/**
 * Attaches the card, which takes root, as `scripts/test` has; fails saying why where it cannot.
 * `env` leads the application to the stand-in.
 */
export async function makeCard(folder) {
  const image = path.join(folder, "card.img");
  const root = path.join(folder, "WEDDING");
  const link = "/dev/disk/by-uuid/1A2B-3C4D";
  fs.mkdirSync(root);
  let device;
  try {
    run("truncate", "-s", "64M", image);
    run("mkfs.exfat", image);
    device = run("losetup", "--find", "--show", image);
  } catch (failure) {
    throw new Error("A card needs a loop device, which only root may attach", { cause: failure });
  }
  // As udev would.
  fs.mkdirSync(path.dirname(link), { recursive: true });
  fs.rmSync(link, { force: true });
  fs.symlinkSync(device, link);

  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address"]);
  const address = await firstLine(bus);
  const script = path.join(import.meta.dirname, "udisks.py");
  const udisks = spawn("/usr/bin/python3", [script, device, root], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
  });
  await firstLine(udisks);

  return {
    root,
    env: { DBUS_SYSTEM_BUS_ADDRESS: address },
    insert: () => run("mount.exfat-fuse", device, root),
    pull: () => run("umount", root),
    dispose() {
      udisks.kill();
      bus.kill();
      spawnSync("umount", ["--lazy", root]);
      spawnSync("losetup", ["--detach", device]);
      fs.rmSync(link, { force: true });
    },
  };
}
