// A real exFAT volume on a loop device, which a stand-in for UDisks calls an SD card.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { once } from "node:events";
import fs from "node:fs";
import path from "node:path";
import { daemonOf } from "./hang.js";

const run = (program, ...args) => execFileSync(program, args, { stdio: "pipe" }).toString().trim();
const firstLine = async (child) => String(await once(child.stdout, "data")).trim();
/** Where the device is mounted now, as FUSE names its mounts after it. */
const mountsOf = (device) =>
  fs
    .readFileSync("/proc/self/mounts", "utf8")
    .split("\n")
    .map((line) => line.split(" "))
    .filter(([source]) => source === device)
    .map(([, point]) => point);

/**
 * Attaches the card, which takes root, as `scripts/test` has; fails saying why where it cannot.
 * `env` leads the application to the stand-in, which calls it `label`; a `label` given is written
 * on the volume too. `serial` is the volume's serial number, in eight hexadecimal digits; by default
 * each card has one of its own, as cards do, so that a card that another run left mounted is not
 * taken for this one.
 */
export async function makeCard(
  folder,
  { label, serial = randomBytes(4).toString("hex").toUpperCase() } = {},
) {
  const image = path.join(folder, "card.img");
  const name = label ?? "WEDDING";
  const root = path.join(folder, name);
  fs.mkdirSync(root);
  let device;
  try {
    run("truncate", "-s", "64M", image);
    run("mkfs.exfat", ...(label ? ["-L", label] : []), image);
    // The serial number that the stand-in for UDisks reports, which the card bears as a camera's.
    run("tune.exfat", "-I", `0x${serial}`, image);
    device = run("losetup", "--find", "--show", image);
  } catch (failure) {
    throw new Error("A card needs a loop device, which only root may attach", { cause: failure });
  }

  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address"]);
  const address = await firstLine(bus);
  const script = path.join(import.meta.dirname, "udisks.py");
  const uuid = `${serial.slice(0, 4)}-${serial.slice(4)}`;
  const udisks = spawn("/usr/bin/python3", [script, device, root, uuid, name], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address },
  });
  await firstLine(udisks);

  return {
    root,
    env: { DBUS_SYSTEM_BUS_ADDRESS: address },
    /** At its usual place, or at `at`, as a camera over USB mounts it elsewhere. */
    insert: (at = root) => {
      fs.mkdirSync(at, { recursive: true });
      run("mount.exfat-fuse", device, at);
    },
    pull: (at = root) => run("umount", at),
    /** As a card whose reader stops answering: every call on it waits until it answers again. */
    hang: () => process.kill(daemonOf(root), "SIGSTOP"),
    answer: () => process.kill(daemonOf(root), "SIGCONT"),
    dispose() {
      const daemon = daemonOf(root);
      if (daemon) spawnSync("kill", ["-CONT", String(daemon)]);
      udisks.kill();
      bus.kill();
      for (const mounted of new Set([root, ...mountsOf(device)])) {
        spawnSync("umount", ["--lazy", mounted]);
      }
      spawnSync("losetup", ["--detach", device]);
    },
  };
}
