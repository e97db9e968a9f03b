// A drive that can be pulled while the library on it is open, and plugged in again: an ext4 image
// on a loop device. Pulling shuts the file system down, so that every call on it fails as on a
// drive that went away; plugging it back in mounts the image from a new loop device at the same
// place, so that what was open on the old one stays dead, as after a real drive comes back.
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const run = (program, ...args) => execFileSync(program, args, { stdio: "pipe" }).toString().trim();

// The file system's "going down" request, _IOR('X', 125, u32), dropping what its journal holds.
const PULL = `
import fcntl, os, struct, sys
folder = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
fcntl.ioctl(folder, (2 << 30) | (4 << 16) | (ord("X") << 8) | 125, struct.pack("I", 2))
`;

/**
 * Makes and mounts the drive, which takes root; fails saying why where it cannot. `asDrive` mounts it
 * where the desktop mounts drives, so that it is told as one, under its name.
 */
export function makeDrive({ asDrive = false } = {}) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "vorlen-drive-"));
  const image = path.join(folder, "drive.img");
  const root = asDrive ? fs.mkdtempSync(path.join("/media", "Drive-")) : path.join(folder, "Drive");
  if (!asDrive) fs.mkdirSync(root);
  const devices = [];
  const moved = [];
  const plugIn = () => {
    devices.push(run("losetup", "--find", "--show", image));
    run("mount", devices.at(-1), root);
  };
  try {
    run("truncate", "-s", "256M", image);
    run("mkfs.ext4", "-q", "-F", image);
    plugIn();
  } catch (failure) {
    throw new Error("A drive needs a loop device and mounting, which only root may do", {
      cause: failure,
    });
  }
  return {
    root,
    pull: () => run("python3", "-c", PULL, root),
    plugBack() {
      run("umount", "--lazy", root);
      plugIn();
    },
    /** Unmounts it as an eject does, never by force; answers what `umount` said if it refused. */
    eject() {
      const unmounted = spawnSync("umount", [root], { encoding: "utf8" });
      if (unmounted.status !== 0) return unmounted.stderr.trim();
      spawnSync("losetup", ["--detach", devices.at(-1)]);
      return undefined;
    },
    /** Mounts it again after an eject, from a new loop device. */
    mountAgain: () => plugIn(),
    /** Mounts it again after an eject at another place under `/media`, as another desktop would. */
    mountElsewhere() {
      const elsewhere = fs.mkdtempSync(path.join("/media", "Moved-"));
      moved.push(elsewhere);
      devices.push(run("losetup", "--find", "--show", image));
      run("mount", devices.at(-1), elsewhere);
      return elsewhere;
    },
    dispose() {
      spawnSync("umount", ["--lazy", root]);
      for (const elsewhere of moved) {
        spawnSync("umount", ["--lazy", elsewhere]);
        fs.rmSync(elsewhere, { recursive: true, force: true });
      }
      for (const device of devices) spawnSync("losetup", ["--detach", device]);
      fs.rmSync(folder, { recursive: true, force: true });
      if (asDrive) fs.rmSync(root, { recursive: true, force: true });
    },
  };
}
