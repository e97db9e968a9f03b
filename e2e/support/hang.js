// A folder on a drive that stops answering when asked to: an exFAT volume on a loop device,
// served by its FUSE daemon, which is stopped and let go on again. Every call on the folder waits
// meanwhile, as on a drive that hangs, and a process that waits on it can still be ended.
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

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

/**
 * A share on `folder` whose server, once told to `hold`, takes every call and answers none of them
 * until told to `answer`: a caller then waits in the kernel, where not even the end of its process
 * frees it, as on a network share whose server stopped mid-call (`held_share.py`). Takes root.
 */
export async function makeHeldShare(folder) {
  fs.mkdirSync(folder, { recursive: true });
  const server = spawn(
    "python3",
    [path.join(path.dirname(fileURLToPath(import.meta.url)), "held_share.py"), folder],
    { stdio: ["ignore", "pipe", "pipe"] },
  );
  let said = "";
  server.stdout.on("data", (data) => {
    said += data;
  });
  server.stderr.on("data", (data) => {
    said += data;
  });
  const ended = once(server, "exit");
  for (const deadline = Date.now() + 10_000; !said.includes("mounted"); ) {
    if (server.exitCode !== null || Date.now() > deadline) {
      server.kill("SIGKILL");
      throw new Error(`A held share needs FUSE and mounting, which only root may do: ${said}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return {
    hold: () => server.kill("SIGUSR1"),
    answer: () => server.kill("SIGUSR2"),
    /** Every held call fails once its server has gone. */
    async dispose() {
      if (server.exitCode === null) server.kill("SIGKILL");
      await ended;
      spawnSync("umount", ["--lazy", folder]);
    },
  };
}
