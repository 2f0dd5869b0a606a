"""Kelvorn in odd surroundings: a display that goes away, unusual locales, names and homes."""

import os
import re
import shutil
import subprocess
import unittest

from xsession import SessionTest, XSession

LOCALE_SOURCE = """comment_char %
escape_char /
LC_CTYPE
copy "POSIX"
END LC_CTYPE
LC_TIME
abday "Sun";"Mon";"Tue";"Wed";"Thu";"Fri";"Sat"
day "Sunday";"Monday";"Tuesday";"Wednesday";"Thursday";"Friday";"Saturday"
abmon "Jan";"Feb";"Mar";"Apr";"May";"Jun";"Jul";"Aug";"Sep";"Oct";"Nov";"Dec"
mon "January";"February";"March";"April";"May";"June";"July";"August";"September";"October";"November";"December"
am_pm "AM";"PM"
d_t_fmt "%a %b %e %Y"
d_fmt "%m/%d/%y"
t_fmt "{t_fmt}"
t_fmt_ampm "{t_fmt}"
END LC_TIME
"""

# Locales of our own making: the time format decides the separator.
TIME_FORMATS = {"kelvorn_empty": "", "kelvorn_long": "%H h %M h %S", "kelvorn_none": "%H%M%S"}


def report_pattern(separator):
    s = re.escape(separator)
    return r"^\d\d%s\d\d%s\d\d\.\d{3}$" % (s, s)


class LostDisplay(unittest.TestCase):
    def test_the_x_server_going_away_ends_the_program(self):
        for with_box in (False, True):
            with self.subTest(report_box_up=with_box):
                x = XSession()
                proc = None
                try:
                    proc = x.start(os.environ["KELVORN"])
                    form = x.window_named("Form1")
                    x.wait_active(form)
                    if with_box:
                        x.key("Return")
                        x.modal_box(form)
                    x.xvfb.kill()
                    x.xvfb.wait()
                    code = proc.wait(10)
                    self.assertNotEqual(code, 0)
                    self.assertGreater(code, 0, "ended by a signal, not an exit")
                    self.assertIn("X11 connection broke", proc.stderr.read())
                finally:
                    if proc is not None:
                        if proc.poll() is None:
                            proc.kill()
                        proc.wait()
                        proc.stdout.close()
                        proc.stderr.close()
                    x.close()


class UnusualEnvironments(SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.locales = os.path.join(cls.x.tmp, "locales")
        os.mkdir(cls.locales)
        for name, t_fmt in TIME_FORMATS.items():
            source = os.path.join(cls.locales, name + ".src")
            with open(source, "w") as f:
                f.write(LOCALE_SOURCE.format(t_fmt=t_fmt))
            # Exit code 1 is localedef's word for warnings (categories left out on purpose).
            subprocess.run(["localedef", "-c", "-f", "/usr/share/i18n/charmaps/UTF-8.gz", "-i", source,
                            os.path.join(cls.locales, name)], capture_output=True)
            assert os.path.exists(os.path.join(cls.locales, name, "LC_TIME")), name

    def case(self, exe_name="Kelvorn", unset=(), **env):
        exe = self.exe
        if exe_name != "Kelvorn":
            exe = os.path.join(self.x.tmp, exe_name)
            shutil.copy(self.exe, exe)
        environment = {k: v for k, v in self.x.env.items() if k not in unset}
        environment.update(env)
        proc = subprocess.Popen([exe], env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.procs.append(proc)
        form = self.x.window_named("Form1")
        self.x.wait_active(form)
        self.x.key("Return")
        lines = self.x.copy_and_dismiss_box(form)
        self.x.wait_active(form)
        self.x.key("alt+F4")
        self.assertEqual(self.exit_code(proc), 0, proc.stderr.read())
        return lines[1], lines[3]

    def test_environments(self):
        missing = os.path.join(self.x.tmp, "missing")
        cases = [
            # description, keyword arguments, caption, separator
            ("no LANG or LC_ALL", dict(unset=("LANG", "LC_ALL")), "Kelvorn", ":"),
            ("garbage LANG", dict(LANG="xx_XX.bogus@@"), "Kelvorn", ":"),
            ("garbage LC_ALL", dict(LC_ALL="!!!"), "Kelvorn", ":"),
            ("empty time format", dict(LOCPATH=self.locales, LC_TIME="kelvorn_empty"), "Kelvorn", ":"),
            ("long separator", dict(LOCPATH=self.locales, LC_TIME="kelvorn_long"), "Kelvorn", ":"),
            ("no separator", dict(LOCPATH=self.locales, LC_TIME="kelvorn_none"), "Kelvorn", ""),
            ("name with spaces", dict(exe_name="My Timer"), "My timer", ":"),
            ("non-ASCII name", dict(exe_name="ÜBERZEIT.bin"), "Überzeit", ":"),
            ("missing home", dict(HOME=missing), "Kelvorn", ":"),
            ("no home at all", dict(unset=("HOME",)), "Kelvorn", ":"),
            ("unusable temporary folder", dict(TMPDIR=missing, XDG_RUNTIME_DIR=missing), "Kelvorn", ":"),
        ]
        for description, kwargs, caption, separator in cases:
            with self.subTest(description):
                seen_caption, report = self.case(**kwargs)
                self.assertEqual(seen_caption, caption)
                self.assertRegex(report, report_pattern(separator))


if __name__ == "__main__":
    unittest.main()
