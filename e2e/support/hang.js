// A folder on a drive that stops answering when asked to: an exFAT volume on a loop device,
// served by its FUSE daemon, which is stopped and let go on again. Every call on the folder waits
// meanwhile, as on a drive that hangs, and a process that waits on it can still be ended.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const run = (program, ...args) => execFileSync(program, args, { stdio: "pipe" }).toString().trim();

/** The FUSE daemon that serves the exFAT volume mounted on `folder`. */
export function daemonOf(folder) {
  const serves = (pid) => {
    try {
      const words = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
      return words[0].endsWith("mount.exfat-fuse") && words.includes(folder);
    } catch {
      return false;
    }
  };
  return Number(fs.readdirSync("/proc").find(serves));
}

/** Mounts the drive on `folder`, which takes root; fails saying why where it cannot. */
export function makeHangingDrive(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "vorlen-hang-"));
  const image = path.join(scratch, "drive.img");
  let device;
  try {
    run("truncate", "-s", "32M", image);
    run("mkfs.exfat", image);
    device = run("losetup", "--find", "--show", image);
    run("mount.exfat-fuse", device, folder);
  } catch (failure) {
    throw new Error("A drive that hangs needs a loop device and mounting, which only root may do", {
      cause: failure,
    });
  }
  let daemon = daemonOf(folder);
  return {
    hang: () => process.kill(daemon, "SIGSTOP"),
    answer: () => process.kill(daemon, "SIGCONT"),
    /**
     * As a drive that is not connected: its mount folder is left there, empty. Just after a program
     * that read the drive has ended, the kernel may call it busy for a moment, with nothing holding it.
     */
    async pull() {
      for (let tries = 1; ; tries++) {
        const unmounted = spawnSync("umount", [folder], { encoding: "utf8" });
        if (unmounted.status === 0) return;
        if (tries === 20 || !unmounted.stderr.includes("busy")) {
          throw new Error(`umount ${folder}: ${unmounted.stderr.trim()}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 250));
      }
    },
    plugBack() {
      run("mount.exfat-fuse", device, folder);
      daemon = daemonOf(folder);
    },
    dispose() {
      spawnSync("kill", ["-CONT", String(daemon)]);
      spawnSync("umount", ["--lazy", folder]);
      if (device) spawnSync("losetup", ["--detach", device]);
      fs.rmSync(scratch, { recursive: true, force: true });
    },
  };
}
