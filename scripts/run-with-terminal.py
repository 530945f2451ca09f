#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of its own and answers its password prompts.

Usage: run-with-terminal.py PASSWORD -- PROGRAM [ARGS...]

Whatever the program writes is passed through. Each time it writes the password prompt, the
password is typed, followed by Enter. Nothing waits for a person: the program's input is the
pseudo-terminal alone. The exit status is the program's.
"""
import os
import pty
import select
import sys

PROMPT = "请输入密码(区分大小写):".encode("utf-8")


def main() -> int:
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    password = sys.argv[1].encode("utf-8")
    command = sys.argv[3:]
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    seen = b""
    while True:
        try:
            ready, _, _ = select.select([terminal], [], [], 1.0)
        except InterruptedError:
            continue
        if not ready:
            finished, _ = os.waitpid(pid, os.WNOHANG)
            if finished:
                break
            continue
        try:
            data = os.read(terminal, 4096)
        except OSError:
            break
        if not data:
            break
        os.write(sys.stdout.fileno(), data)
        seen = (seen + data)[-256:]
        if PROMPT in seen:
            seen = b""
            os.write(sys.stdout.fileno(), "（演示程序代为输入密码）".encode("utf-8"))
            os.write(terminal, password + b"\n")
    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    return os.waitstatus_to_exitcode(status)


if __name__ == "__main__":
    sys.exit(main())
