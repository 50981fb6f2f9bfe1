#!/usr/bin/python3
"""The real xscreensaver daemon in an Xvfb, with the hack as cmake --install
puts it and a ~/.xscreensaver whose programs: line names it: activated, the
screen shows the default spiral exactly, turning at 60 steps a second (the
window the daemon gave it updated on a 60 Hz clock, which the nice 10 the
daemon runs hacks at cannot bend on a busy machine); deactivated, the hack
ends.
The daemon refuses to run hacks as root, so as root the test makes an
ordinary user for it (once; later runs find it) and runs it under that user."""

import os
import pwd
import shutil
import subprocess
import sys
import tempfile

import harness
from given import Given, check_pace, spiral_exact
from harness import check, wait_until

KORVEL = harness.binary_from_argv()
BUILD = sys.argv[2]
harness.require_xvfb("xscreensaver", "xscreensaver-command", "setpriv", "useradd")

USER = "korvel-e2e"


def saver_user():
    """(uid, gid) of the ordinary user the daemon runs as: ours, unless we
    are root."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                               "--shell", "/usr/sbin/nologin", USER], capture_output=True, text=True)
        # 9: another run made it meanwhile.
        check(made.returncode in (0, 9), "useradd: %s" % made.stderr.strip())
        entry = pwd.getpwnam(USER)
    return entry.pw_uid, entry.pw_gid


def as_user(uid, gid, *command):
    if os.geteuid() != 0:
        return list(command)
    return ["setpriv", "--reuid", str(uid), "--regid", str(gid), "--init-groups", *command]


CONFIG = """timeout:	0:30:00
cycle:		0:00:00
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
mode:		one
selected:	0
programs:	\\
  "KORVEL"  %s --root \\n\\
"""


def hack_processes(path):
    """Pids of the processes started as the hack at path."""
    pids = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and argv[0] == path.encode():
            pids.append(int(pid))
    return pids


def window_given(pid):
    """The window the daemon gave the hack, from its environment."""
    with open("/proc/%d/environ" % pid, "rb") as f:
        env = dict(item.split(b"=", 1) for item in f.read().split(b"\0") if b"=" in item)
    check(b"XSCREENSAVER_WINDOW" in env, "the daemon gave the hack no XSCREENSAVER_WINDOW")
    return int(env[b"XSCREENSAVER_WINDOW"], 0)


def case_daemon():
    uid, gid = saver_user()
    work = tempfile.mkdtemp(prefix="korvel-xscreensaver-")
    try:
        os.chmod(work, 0o755)
        prefix, home = os.path.join(work, "prefix"), os.path.join(work, "home")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)
        hack = os.path.join(prefix, "libexec", "xscreensaver", "korvel")
        os.mkdir(home)
        with open(os.path.join(home, ".xscreensaver"), "w") as f:
            f.write(CONFIG % hack)
        os.chown(home, uid, gid)
        os.chown(os.path.join(home, ".xscreensaver"), uid, gid)
        with harness.Display(size=(1024, 768)) as d:
            env = {"PATH": "/usr/bin:/bin", "HOME": home, "DISPLAY": d.name, "LANG": "C.UTF-8"}
            log = open(os.path.join(work, "xscreensaver.log"), "wb")
            daemon = subprocess.Popen(as_user(uid, gid, "xscreensaver", "--no-splash", "--verbose"), env=env,
                                      stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                      preexec_fn=harness.die_with_parent)

            def command(*args):
                return subprocess.run(as_user(uid, gid, "xscreensaver-command", *args), env=env,
                                      capture_output=True, text=True, timeout=10)

            def tail():
                with open(log.name, "rb") as f:
                    return f.read().decode(errors="replace").strip()[-800:]
            try:
                wait_until(lambda: daemon.poll() is None and command("-time").returncode == 0, 20,
                           "the daemon to answer")
                res = command("-activate")
                check(res.returncode == 0, "xscreensaver-command -activate: %s" % res.stderr)
                wait_until(lambda: hack_processes(hack), 20, "the daemon to start the hack")
                given = Given(d, d.x.screen().root)

                def exact():
                    check(daemon.poll() is None, "the daemon ended: %s" % tail())
                    check(hack_processes(hack), "the hack ended: %s" % tail())
                    return spiral_exact(given.capture())
                wait_until(exact, 20, "the default spiral on the blanked screen")
                check_pace(given, "under xscreensaver", window_given(hack_processes(hack)[0]))

                res = command("-deactivate")
                check(res.returncode == 0, "xscreensaver-command -deactivate: %s" % res.stderr)
                wait_until(lambda: not hack_processes(hack), 10, "the hack to end after -deactivate")
                check(daemon.poll() is None, "the daemon ended: %s" % tail())
            finally:
                daemon.terminate()
                daemon.wait(10)
                log.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


CASES = [("xscreensaver -activate and -deactivate", case_daemon)]

if __name__ == "__main__":
    sys.exit(harness.run_cases(CASES, "e2e-xscreensaver"))
