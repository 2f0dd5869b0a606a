"""Kelvorn as users install it: the installed tree, its desktop metadata, and the Debian package."""

import configparser
import glob
import gzip
import os
import re
import subprocess
import tempfile
import unittest

BUILD = os.environ["KELVORN_BUILD"]
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
APP_ID = "org.kelvorn.Kelvorn"
DOC = "share/doc/kelvorn"


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.prefix = cls.tmp.name
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix], check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_installs_the_program_and_its_desktop_files(self):
        for relative in ("bin/Kelvorn", "share/applications/%s.desktop" % APP_ID,
                         "share/metainfo/%s.metainfo.xml" % APP_ID,
                         "share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
                         "share/icons/hicolor/48x48/apps/%s.png" % APP_ID, "share/man/man1/Kelvorn.1.gz",
                         DOC + "/copyright", DOC + "/changelog.gz"):
            with self.subTest(relative):
                self.assertTrue(os.path.isfile(self.path(relative)))
        self.assertTrue(os.access(self.path("bin/Kelvorn"), os.X_OK))

    def test_lower_case_names_are_links_to_the_program_and_its_manual_page(self):
        # A copy would take its own name for the title; a link leads to the file the process runs.
        for link, target in (("bin/kelvorn", "Kelvorn"), ("share/man/man1/kelvorn.1.gz", "Kelvorn.1.gz")):
            with self.subTest(link):
                self.assertEqual(os.readlink(self.path(link)), target)
                self.assertTrue(os.path.isfile(self.path(link)))

    def test_desktop_entry_is_valid_and_names_what_is_installed(self):
        desktop = self.path("share/applications/%s.desktop" % APP_ID)
        result = run("desktop-file-validate", desktop)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop)
        e = entry["Desktop Entry"]
        self.assertEqual(e["Name"], "Kelvorn")
        # The command as users type it, which leads to the program.
        self.assertEqual(e["Exec"], "kelvorn")
        self.assertEqual(os.path.realpath(self.path("bin/" + e["Exec"])), os.path.realpath(self.path("bin/Kelvorn")))
        self.assertEqual(e["Icon"], APP_ID)
        # The window class the program's windows carry, so that docks match them to the entry.
        self.assertEqual(e["StartupWMClass"], "Kelvorn")

    def test_metainfo_is_valid(self):
        result = run("appstreamcli", "validate", "--no-net", self.path("share/metainfo/%s.metainfo.xml" % APP_ID))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_png_icon_is_48_pixels_square(self):
        with open(self.path("share/icons/hicolor/48x48/apps/%s.png" % APP_ID), "rb") as f:
            header = f.read(24)
        self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")), (48, 48))

    def test_manual_page_formats_without_warnings(self):
        with gzip.open(self.path("share/man/man1/Kelvorn.1.gz"), "rt") as f:
            page = f.read()
        result = run("groff", "-man", "-z", "-ww", "-Tutf8", input=page)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_copyright_file_is_machine_readable_and_carries_the_licence(self):
        with open(self.path(DOC + "/copyright")) as f:
            # A line of nothing but blanks ends a paragraph, so an empty line of the licence is " .".
            paragraphs = re.split(r"\n[ \t]*\n", f.read().strip("\n"))
        self.assertEqual(len(paragraphs), 2, paragraphs)
        header, files = (dict(re.findall(r"^(\S+): ?(.*(?:\n .*)*)", paragraph, re.M)) for paragraph in paragraphs)
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(files["Files"], "*")
        name, *terms = files["License"].split("\n")
        self.assertEqual(name, "Expat")
        with open(os.path.join(SOURCE, "LICENSE")) as f:
            licence = f.read()
        self.assertIn("Copyright (c) %s\n" % files["Copyright"], licence)
        # Continuation lines drop their leading space; a lone "." stands for an empty line.
        text = "\n".join("" if line == " ." else line[1:] for line in terms)
        self.assertTrue(licence.rstrip().endswith("\n\n" + text), text)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        # A group-writable umask, as many users have, must not reach the package's folders.
        subprocess.run(["cpack", "-G", "DEB", "-B", cls.tmp.name], cwd=BUILD, check=True, capture_output=True,
                       umask=0o002)
        (cls.deb,) = glob.glob(os.path.join(cls.tmp.name, "kelvorn_*.deb"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_depends_on_the_libraries_it_links_and_the_font(self):
        depends = run("dpkg-deb", "-f", self.deb, "Depends").stdout
        for package in ("libqt6widgets6", "libqt6gui6", "libdbus-1-3", "libc6", "libxcb1", "fonts-dejavu-core"):
            with self.subTest(package):
                self.assertIn(package, depends)

    def test_holds_the_installed_tree_under_usr(self):
        contents = run("dpkg-deb", "-c", self.deb).stdout
        for path in ("./usr/bin/Kelvorn", "./usr/bin/kelvorn -> Kelvorn",
                     "./usr/share/applications/%s.desktop" % APP_ID,
                     "./usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
                     "./usr/share/man/man1/kelvorn.1.gz -> Kelvorn.1.gz"):
            with self.subTest(path):
                self.assertIn(path, contents)

    def test_the_packaged_program_runs(self):
        root = os.path.join(self.tmp.name, "root")
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        # Started by either name, it names itself by the file it runs.
        for command in ("Kelvorn", "kelvorn"):
            with self.subTest(command):
                result = run(os.path.join(root, "usr/bin", command), env=env)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 "Kelvorn: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set\n")

    def test_debian_checker_finds_no_error_and_no_warning(self):
        result = run("lintian", "--fail-on", "none", "--display-info", "--pedantic", self.deb)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([line for line in result.stdout.splitlines() if line.startswith(("E:", "W:"))], [],
                         result.stdout)

    def test_changelog_names_the_package_and_its_version(self):
        with tempfile.TemporaryDirectory() as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            with gzip.open(os.path.join(root, "usr", DOC, "changelog.gz"), "rt") as f:
                latest = f.readline()
        control = run("dpkg-deb", "-f", self.deb, "Package", "Version").stdout
        package, version = re.findall(r"^\w+: (.*)$", control, re.M)
        self.assertRegex(latest, r"^%s \(%s\) " % (re.escape(package), re.escape(version)))

    def test_apt_can_install_it(self):
        # A dry run resolves every dependency against the archive without touching the system.
        result = run("apt-get", "install", "--simulate", "--no-install-recommends", self.deb)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Inst kelvorn", result.stdout)


if __name__ == "__main__":
    unittest.main()
