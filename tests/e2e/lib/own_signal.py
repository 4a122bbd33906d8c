#!/usr/bin/python3
"""Signals a process only while it is the one a script started.

  own_signal.py [-SIGNAL...] PID:PARENT:START...
  own_signal.py --serve

Each PID gets the signals (TERM unless named, as -TERM or -15), in order, only
while its parent is PARENT and its start time is START (field 22 of
/proc/PID/stat). One that ended, or whose PID another process has now, is
skipped and named on the error stream; the exit status is 1 then.

The check holds up to the signal: the pidfd is taken before /proc is read. The
process recorded held its PID from before the pidfd until the read, so a read
that shows it means the pidfd is of it, and a pidfd never reaches another.

--serve: takes such argument lines on standard input, one at a time, and
answers each with a line: empty when every process was signalled, else what
was skipped. Python starts once, and each signal then goes out at once.
"""
import os
import signal
import sys


def signal_of(name):
    if name.isdigit():
        return signal.Signals(int(name))
    return signal.Signals[name if name.startswith("SIG") else "SIG" + name]


def open_own(spec):
    pid, parent, start = spec.split(":")
    try:
        fd = os.pidfd_open(int(pid))
    except OSError:  # gone, or a thread's id
        return None
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
        # The name (field 2) may hold spaces and parentheses: the fields
        # after the last ")" are state, parent, ..., start time.
        fields = text[text.rindex(")") + 2:].split()
        if fields[1] == parent and fields[19] == start:
            return fd
    except (OSError, ValueError, IndexError):
        pass
    os.close(fd)
    return None


def send(fd, sig):
    try:
        signal.pidfd_send_signal(fd, sig)
        return True
    except ProcessLookupError:
        return False


# signal_own <arguments>: what was skipped, one text ("" when nothing was).
def signal_own(args):
    sigs = []
    while args and args[0].startswith("-"):
        sigs.append(signal_of(args.pop(0)[1:]))
    sigs = sigs or [signal.SIGTERM]
    skipped = []
    for spec in args:
        fd = open_own(spec)
        if fd is None or not all(send(fd, sig) for sig in sigs):
            skipped.append(spec.split(":")[0])
        if fd is not None:
            os.close(fd)
    return "; ".join(f"pid {pid} is not ours any more (ended, or another process has its PID): not signalled"
                     for pid in skipped)


def main(args):
    if args == ["--serve"]:
        for line in iter(sys.stdin.readline, ""):
            print(signal_own(line.split()), flush=True)
        return 0
    skipped = signal_own(args)
    if skipped:
        print(skipped, file=sys.stderr)
    return 1 if skipped else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
