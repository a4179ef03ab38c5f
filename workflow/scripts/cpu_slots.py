#!/usr/bin/env python3
"""CPUs of its own for each job of a workflow: a job of N threads takes N
of the CPUs this process may use, each held by a lock file in LOCK_DIR
while the job runs, so that jobs side by side never share a CPU. The locks
go with the process that holds them, also when it is killed. When N covers
every CPU, or N CPUs are not free (more cores given to snakemake than the
machine has), the job runs on all of them.

    cpu_slots.py N LOCK_DIR COMMAND [ARGS...]   runs COMMAND on its CPUs
"""
import fcntl
import os
import sys
import time


def take(threads, lock_dir, wait_seconds=2.0):
    """The CPUs taken and the open lock files that hold them; ([], []) when
    the job runs on every CPU."""
    allowed = sorted(os.sched_getaffinity(0))
    if threads >= len(allowed):
        return [], []
    os.makedirs(lock_dir, exist_ok=True)
    deadline = time.monotonic() + wait_seconds
    while True:
        held = []
        for cpu in allowed:
            if len(held) == threads:
                break
            fd = os.open(os.path.join(lock_dir, f"cpu{cpu}"), os.O_CREAT | os.O_RDWR, 0o644)
            try:
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
                held.append((cpu, fd))
            except BlockingIOError:
                os.close(fd)
        if len(held) == threads:
            return [cpu for cpu, _ in held], [fd for _, fd in held]
        # A job that ends frees its CPUs a moment after snakemake starts
        # the next: try again, holding none meanwhile.
        for _, fd in held:
            os.close(fd)
        if time.monotonic() > deadline:
            return [], []
        time.sleep(0.05)


def main(argv):
    if len(argv) < 4:
        sys.exit("usage: cpu_slots.py N LOCK_DIR COMMAND [ARGS...]")
    cpus, fds = take(int(argv[1]), argv[2])
    if cpus:
        for fd in fds:
            os.set_inheritable(fd, True)
        os.sched_setaffinity(0, cpus)
    os.execvp(argv[3], argv[3:])


if __name__ == "__main__":
    main(sys.argv)
