#!/usr/bin/python3
"""The program as a desktop meets it: the desktop entry and metainfo pass
their validators, cmake --install and the Debian package hold everything,
their desktop entries start the program by its installed path,
the package depends on SDL's run-time library, lintian finds nothing to
report, the pictures are small, and korvel runs in a window from both; the
screensaver's hack, its settings and its entry are where the daemons look."""

import gzip
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import check  # noqa: E402
from screens import default_state, menu_is  # noqa: E402

SOURCE, BUILD = sys.argv[1], sys.argv[2]
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
ICON_BYTES = 16 * 1024
PICTURE_BYTES = 20 * 1024
# The project has no mail address; the override file names these tags only.
OVERRIDDEN = {"bogus-mail-host", "bogus-mail-host-in-debian-changelog"}


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


def validators():
    run("appstreamcli", "validate", "--no-net", os.path.join(SOURCE, "data", "io.github.korvel.metainfo.xml"))


def desktop_entry_starts(root, korvel):
    """The installed desktop entry validates and starts the program by the
    full path it was installed at, whatever PATH the desktop has."""
    entry = os.path.join(root, "share", "applications", "korvel.desktop")
    run("desktop-file-validate", entry)
    with open(entry) as f:
        execs = re.findall(r"^Exec=(.*)$", f.read(), re.M)
    check(execs == [korvel], "the desktop entry's Exec is %s, not %s" % (execs, korvel))


def screensaver_entry_starts(root, hack):
    """The screensaver's entry validates (but for the hint every entry of
    the reserved category gets) and starts the hack with --root."""
    entry = os.path.join(root, "share", "applications", "screensavers", "korvel.desktop")
    said = run("desktop-file-validate", entry)
    lines = [line for line in said.splitlines() if "does not contain a registered main category" not in line]
    check(not lines, "desktop-file-validate says %s" % lines)
    with open(entry) as f:
        text = f.read()
    check(re.findall(r"^Exec=(.*)$", text, re.M) == [hack + " --root"], "the screensaver's Exec is wrong:\n" + text)
    check(re.findall(r"^TryExec=(.*)$", text, re.M) == [hack.strip('"')], "the screensaver's TryExec is wrong")
    check("Categories=Screensaver;" in text.splitlines() and "Type=Application" in text.splitlines(),
          "the screensaver's entry is no screensaver's:\n" + text)


def hack_links_to(root, libexec, program):
    """The hack where the daemons look is the program."""
    hack = os.path.join(root, libexec, "xscreensaver", "korvel")
    check(os.path.islink(hack), "%s is not a link" % hack)
    check(not os.path.isabs(os.readlink(hack)), "%s links by an absolute path" % hack)
    check(os.path.samefile(hack, program), "%s is not %s" % (hack, program))


def settings_dialog(root, korvel):
    """The dialog's description: what the daemons start it with, and each
    control an option the program takes at its ends, and the README's
    warning."""
    import xml.etree.ElementTree as ET
    saver = ET.parse(os.path.join(root, "share", "xscreensaver", "config", "korvel.xml")).getroot()
    check(saver.get("name") == "korvel", "the settings are not korvel's")
    check([c.get("arg") for c in saver.iter("command")] == ["--root"], "the command is not --root")
    controls = list(saver.iter("number")) + list(saver.iter("string"))
    check({c.get("id") for c in controls} >= {"sweeps", "spirals", "settings"}, "controls missing")
    for c in controls:
        values = [c.get("low"), c.get("high"), c.get("default")] if c.tag == "number" else [
            "k1.n1.e1.w1.0,25,4,-270,acw.25,60,6,-180,cw.60,100,6,-180,acw"]
        for v in values:
            args = c.get("arg").replace("%", v).split()
            res = subprocess.run([korvel] + args + ["--version"], capture_output=True, text=True, timeout=10)
            check(res.returncode == 0, "%s %s: %s" % (korvel, " ".join(args), res.stderr))
    words = " ".join(saver.find("_description").text.split())
    for needed in ("Photosensitivity warning", "seizures", "photosensitive epilepsy"):
        check(needed in words, "the description lacks %r" % needed)


def package(work):
    run("cpack", "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", work)
    debs = [f for f in os.listdir(work) if f.endswith(".deb")]
    check(len(debs) == 1, "cpack made %s" % debs)
    deb = os.path.join(work, debs[0])

    listing = run("dpkg-deb", "-c", deb)
    # A link's line ends in " -> " and its target.
    files = {line.split(" -> ")[0].split()[-1].lstrip(".") for line in listing.splitlines()}
    wanted = ["/usr/games/korvel", "/usr/share/applications/korvel.desktop",
              "/usr/share/metainfo/io.github.korvel.metainfo.xml", "/usr/share/man/man6/korvel.6.gz",
              "/usr/share/doc/korvel/copyright", "/usr/share/doc/korvel/changelog.gz",
              "/usr/share/doc/korvel/changelog.Debian.gz", "/usr/libexec/xscreensaver/korvel",
              "/usr/share/xscreensaver/config/korvel.xml", "/usr/share/applications/screensavers/korvel.desktop"]
    wanted += ["/usr/share/icons/hicolor/%dx%d/apps/korvel.png" % (s, s) for s in SIZES]
    missing = [f for f in wanted if f not in files]
    check(not missing, "the package lacks %s" % missing)
    depends = run("dpkg-deb", "-f", deb, "Depends")
    check("libsdl2-2.0-0" in depends, "the package depends on %r, not on SDL's library" % depends)

    check(run("dpkg-deb", "-f", deb, "Section").strip() == "games", "the package is not in section games")
    version = run("dpkg-deb", "-f", deb, "Version").strip()

    root = os.path.join(work, "root")
    run("dpkg", "-x", deb, root)
    with gzip.open(os.path.join(root, "usr/share/doc/korvel/changelog.Debian.gz"), "rt") as f:
        top = f.readline()
    check(top.startswith("korvel (%s) " % version), "changelog.Debian.gz begins %r, not with %s" % (top, version))
    small_icons(os.path.join(root, "usr/share/icons/hicolor"))
    desktop_entry_starts(os.path.join(root, "usr"), "/usr/games/korvel")
    screensaver_entry_starts(os.path.join(root, "usr"), "/usr/libexec/xscreensaver/korvel")
    hack_links_to(os.path.join(root, "usr"), "libexec", os.path.join(root, "usr", "games", "korvel"))
    settings_dialog(os.path.join(root, "usr"), os.path.join(root, "usr", "games", "korvel"))
    return deb, os.path.join(root, "usr", "games", "korvel")


def small_icons(hicolor):
    big = []
    for s in SIZES:
        path = os.path.join(hicolor, "%dx%d" % (s, s), "apps", "korvel.png")
        if os.path.getsize(path) >= ICON_BYTES:
            big.append("%s: %d bytes" % (path, os.path.getsize(path)))
    check(not big, "icons of 16 KB or more: %s" % big)


def lintian_is_silent(deb):
    """No error or warning from Debian's checker, and the override covers
    the mail-address tags only."""
    verdict = subprocess.run(["lintian", "--fail-on", "error,warning", deb], capture_output=True, text=True)
    complaints = re.findall(r"^[EW]: .*", verdict.stdout, re.M)
    check(verdict.returncode == 0 and not complaints,
          "lintian (status %d): %s\n%s" % (verdict.returncode, "\n".join(complaints), verdict.stderr))
    shown = run("lintian", "--show-overrides", "--fail-on", "none", deb)
    overridden = set(re.findall(r"^O: korvel: (\S+)", shown, re.M))
    check(overridden <= OVERRIDDEN, "lintian overrides for %s" % sorted(overridden - OVERRIDDEN))


def readme_pictures():
    for name in ("menu.png", "spiral.png"):
        size = os.path.getsize(os.path.join(SOURCE, "docs", name))
        check(size < PICTURE_BYTES, "docs/%s is %d bytes" % (name, size))


def runs_in_a_window(korvel):
    with harness.Display(size=(800, 600)) as d:
        app = d.launch(korvel)
        app.window()
        app.wait_screen(menu_is(default_state()), 10, "the default menu")
        app.key("q")
        check(app.wait_exit(5) == 0, "korvel from the package did not exit with 0")


def installed_program_runs():
    # A space in the prefix, which the desktop entry must quote.
    with tempfile.TemporaryDirectory(prefix="korvel prefix ") as prefix:
        run("cmake", "--install", BUILD, "--prefix", prefix)
        for f in ["bin/korvel", "share/applications/korvel.desktop", "share/man/man6/korvel.6.gz",
                  "share/metainfo/io.github.korvel.metainfo.xml", "share/icons/hicolor/48x48/apps/korvel.png",
                  "share/doc/korvel/copyright"]:
            check(os.path.exists(os.path.join(prefix, f)), "cmake --install left out %s" % f)
        desktop_entry_starts(prefix, '"%s"' % os.path.join(prefix, "bin", "korvel"))
        screensaver_entry_starts(prefix, '"%s"' % os.path.join(prefix, "libexec", "xscreensaver", "korvel"))
        hack_links_to(prefix, "libexec", os.path.join(prefix, "bin", "korvel"))
        settings_dialog(prefix, os.path.join(prefix, "bin", "korvel"))
        runs_in_a_window(os.path.join(prefix, "bin", "korvel"))


def packaged_program_runs():
    with tempfile.TemporaryDirectory() as work:
        deb, korvel = package(work)
        lintian_is_silent(deb)
        runs_in_a_window(korvel)


CASES = [("metainfo validates", validators),
         ("cmake --install, its desktop entry and a run from the prefix", installed_program_runs),
         ("README pictures under 20 KB", readme_pictures),
         ("Debian package contents, lintian and a run from dpkg -x", packaged_program_runs)]

if __name__ == "__main__":
    harness.require_xvfb("lintian")
    sys.exit(harness.run_cases(CASES, "package"))
