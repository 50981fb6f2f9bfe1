#!/usr/bin/python3
"""The program as a desktop meets it: the desktop entry and metainfo pass
their validators, cmake --install and the Debian package hold everything,
the package depends on SDL's run-time library, and korvel runs in a window
from both."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import check  # noqa: E402
from screens import default_state, menu_is  # noqa: E402

SOURCE, BUILD = sys.argv[1], sys.argv[2]
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def validators():
    run("desktop-file-validate", os.path.join(SOURCE, "data", "korvel.desktop"))
    run("appstreamcli", "validate", "--no-net", os.path.join(SOURCE, "data", "io.github.korvel.metainfo.xml"))


def package(work):
    run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", work)
    debs = [f for f in os.listdir(work) if f.endswith(".deb")]
    check(len(debs) == 1, "cpack made %s" % debs)
    deb = os.path.join(work, debs[0])

    listing = run("dpkg-deb", "-c", deb)
    files = {line.split()[-1].lstrip(".") for line in listing.splitlines()}
    wanted = ["/usr/bin/korvel", "/usr/share/applications/korvel.desktop",
              "/usr/share/metainfo/io.github.korvel.metainfo.xml", "/usr/share/man/man6/korvel.6"]
    wanted += ["/usr/share/icons/hicolor/%dx%d/apps/korvel.png" % (s, s) for s in SIZES]
    missing = [f for f in wanted if f not in files]
    check(not missing, "the package lacks %s" % missing)
    depends = run("dpkg-deb", "-f", deb, "Depends")
    check("libsdl2-2.0-0" in depends, "the package depends on %r, not on SDL's library" % depends)

    root = os.path.join(work, "root")
    run("dpkg", "-x", deb, root)
    return os.path.join(root, "usr", "bin", "korvel")


def runs_in_a_window(korvel):
    with harness.Display(size=(800, 600)) as d:
        app = d.launch(korvel)
        app.window()
        app.wait_screen(menu_is(default_state()), 10, "the default menu")
        app.key("q")
        check(app.wait_exit(5) == 0, "korvel from the package did not exit with 0")


def installed_program_runs():
    with tempfile.TemporaryDirectory() as prefix:
        run("cmake", "--install", BUILD, "--prefix", prefix)
        for f in ["bin/korvel", "share/applications/korvel.desktop", "share/man/man6/korvel.6",
                  "share/metainfo/io.github.korvel.metainfo.xml", "share/icons/hicolor/48x48/apps/korvel.png"]:
            check(os.path.exists(os.path.join(prefix, f)), "cmake --install left out %s" % f)
        runs_in_a_window(os.path.join(prefix, "bin", "korvel"))


def packaged_program_runs():
    with tempfile.TemporaryDirectory() as work:
        runs_in_a_window(package(work))


CASES = [("desktop entry and metainfo validate", validators),
         ("cmake --install and a run from the prefix", installed_program_runs),
         ("Debian package contents, Depends and a run from dpkg -x", packaged_program_runs)]

if __name__ == "__main__":
    harness.require_xvfb()
    sys.exit(harness.run_cases(CASES, "package"))
