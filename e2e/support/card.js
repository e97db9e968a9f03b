// A real exFAT volume on a loop device, which a stand-in for UDisks calls an SD card.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { daemonOf } from "./hang.js";

const run = (program, ...args) => execFileSync(program, args, { stdio: "pipe" }).toString().trim();
const firstLine = async (child) => String(await once(child.stdout, "data")).trim();

/**
 * Attaches the card, which takes root, as `scripts/test` has; fails saying why where it cannot.
 * `env` leads the application to the stand-in.
 */
export async function makeCard(folder) {
  const image = path.join(folder, "card.img");
  const root = path.join(folder, "WEDDING");
  fs.mkdirSync(root);
  let device;
  try {
    run("truncate", "-s", "64M", image);
    run("mkfs.exfat", image);
    // The serial number that the stand-in for UDisks reports, which the card bears as a camera's.
    run("tune.exfat", "-I", "0x1A2B3C4D", image);
    device = run("losetup", "--find", "--show", image);
  } catch (failure) {
    throw new Error("A card needs a loop device, which only root may attach", { cause: failure });
  }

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
    /** As a card whose reader stops answering: every call on it waits until it answers again. */
    hang: () => process.kill(daemonOf(root), "SIGSTOP"),
    answer: () => process.kill(daemonOf(root), "SIGCONT"),
    dispose() {
      const daemon = daemonOf(root);
      if (daemon) spawnSync("kill", ["-CONT", String(daemon)]);
      udisks.kill();
      bus.kill();
      spawnSync("umount", ["--lazy", root]);
      spawnSync("losetup", ["--detach", device]);
    },
  };
}
