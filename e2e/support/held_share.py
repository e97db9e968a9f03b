# A share whose server takes each call and then holds it: an empty folder served over FUSE by
# this process, which, once told SIGUSR1, reads every call that comes and answers none of them
# until it is told SIGUSR2. A caller then waits in the kernel on a call that its server has
# taken, which not even SIGKILL ends, as on a network share whose server stopped answering
# mid-call. Ending this process, or unmounting the folder, lets every held call fail.
#
#   python3 held_share.py FOLDER    prints "mounted" once the folder is served
import ctypes
import errno
import os
import select
import signal
import stat
import struct
import sys
import time

folder = sys.argv[1].encode()

IN_HEADER = struct.Struct("<IIQQIIII")
OUT_HEADER = struct.Struct("<IiQ")
LOOKUP, GETATTR, OPENDIR, READDIR, RELEASEDIR, STATFS, ACCESS, INIT = 1, 3, 27, 28, 29, 17, 34, 26
FORGET, BATCH_FORGET, INTERRUPT, DESTROY = 2, 42, 36, 38
MAX_WRITE = 1 << 16

holding = False
answer_held = False


def on_hold(*_):
    global holding
    holding = True


def on_answer(*_):
    global holding, answer_held
    holding = False
    answer_held = True


signal.signal(signal.SIGUSR1, on_hold)
signal.signal(signal.SIGUSR2, on_answer)


def root_attr():
    now = int(time.time())
    # ino, size, blocks, atime, mtime, ctime, their nanoseconds, mode, nlink, uid, gid, rdev,
    # blksize, flags
    return struct.pack(
        "<QQQQQQIIIIIIIIII", 1, 0, 0, now, now, now, 0, 0, 0, stat.S_IFDIR | 0o755, 2, 0, 0, 0,
        4096, 0)


def directory_entries():
    entries = b""
    for offset, name in enumerate([b".", b".."], start=1):
        entry = struct.pack("<QQII", 1, offset, len(name), stat.S_IFDIR >> 12) + name
        entries += entry + b"\0" * (-len(entry) % 8)
    return entries


def body_of(opcode, body):
    """The answer to a call, as its error and what follows the header."""
    if opcode == INIT:
        major, minor = struct.unpack_from("<II", body)
        flags = 0
        # major, minor, max_readahead, flags, max_background, congestion_threshold, max_write,
        # time_gran, max_pages, map_alignment, flags2, unused
        return 0, struct.pack("<IIIIHHIIHHI7I", 7, min(minor, 31), 1 << 16, flags, 16, 12,
                              MAX_WRITE, 1, 16, 0, 0, *([0] * 7))
    if opcode == GETATTR:
        return 0, struct.pack("<QII", 0, 0, 0) + root_attr()
    if opcode == LOOKUP:
        return -errno.ENOENT, b""
    if opcode == OPENDIR:
        return 0, struct.pack("<QII", 1, 0, 0)
    if opcode == READDIR:
        _, offset, size = struct.unpack_from("<QQI", body)
        return 0, (directory_entries() if offset == 0 else b"")[:size]
    if opcode in (RELEASEDIR, ACCESS):
        return 0, b""
    if opcode == STATFS:
        return 0, struct.pack("<QQQQQIIII6I", 1024, 1024, 1024, 100, 100, 4096, 255, 4096, 0,
                              *([0] * 6))
    return -errno.ENOSYS, b""


def answer(device, unique, opcode, body):
    error, out = body_of(opcode, body)
    os.write(device, OUT_HEADER.pack(OUT_HEADER.size + len(out), error, unique) + out)


def main():
    device = os.open("/dev/fuse", os.O_RDWR)
    libc = ctypes.CDLL(None, use_errno=True)
    options = f"fd={device},rootmode=40000,user_id=0,group_id=0,allow_other".encode()
    ms_nosuid, ms_nodev = 2, 4
    if libc.mount(b"vorlen-held", folder, b"fuse.vorlen-held", ms_nosuid | ms_nodev,
                  options) != 0:
        raise OSError(ctypes.get_errno(), "mount")
    global answer_held
    held = []
    told = False
    while True:
        if answer_held:
            answer_held = False
            for call in held:
                answer(device, *call)
            held.clear()
        ready, _, _ = select.select([device], [], [], 0.05)
        if not ready:
            continue
        try:
            message = os.read(device, MAX_WRITE + 4096)
        except OSError as failure:
            if failure.errno == errno.ENODEV:
                return  # Unmounted.
            if failure.errno in (errno.EINTR, errno.EAGAIN, errno.ENOENT):
                continue
            raise
        _, opcode, unique, _, _, _, _, _ = IN_HEADER.unpack_from(message)
        body = message[IN_HEADER.size:]
        if opcode in (FORGET, BATCH_FORGET, INTERRUPT):
            continue  # Never answered; an interrupt of a held call is held as the call is.
        if opcode == DESTROY:
            return
        if holding:
            held.append((unique, opcode, body))
            continue
        answer(device, unique, opcode, body)
        if opcode == INIT and not told:
            told = True
            print("mounted", flush=True)


main()
