"""Builds the tests' private font caches and checks that every family the tests rely on is the
font they expect, naming the font and its package when it is missing: in the tests' own font set,
and in the desktop's set with the Noto families, where fontconfig's choice must follow the
language, or the tests run in it would prove nothing."""

import os
import subprocess
import sys

# Family asked for, the font file it must give, and the Debian package holding that file.
EXPECTED = [
    ("MS Sans Serif", "DejaVuSans.ttf", "fonts-dejavu-core"),
    ("Sans Serif", "DejaVuSans.ttf", "fonts-dejavu-core"),
    ("sans", "DejaVuSans.ttf", "fonts-dejavu-core"),
    ("DejaVu Sans:bold", "DejaVuSans-Bold.ttf", "fonts-dejavu-core"),
    ("serif", "DejaVuSerif.ttf", "fonts-dejavu-core"),
    ("monospace", "DejaVuSansMono.ttf", "fonts-dejavu-core"),
]

# In the set with the Noto families: the language a family is asked for in, the family, the font
# file it must give, and its package.
EXPECTED_WITH_NOTO = [
    ("C", "MS Sans Serif", "NotoSans-Regular.ttf", "fonts-noto-core"),
    ("my_MM.UTF-8", "MS Sans Serif", "NotoSansMyanmar-Regular.ttf", "fonts-noto-core"),
    ("ps_AF.UTF-8", "MS Sans Serif", "NotoKufiArabic-Regular.ttf", "fonts-noto-core"),
    ("my_MM.UTF-8", "Sans Serif", "NotoSansMyanmar-Regular.ttf", "fonts-noto-core"),
    ("my_MM.UTF-8", "DejaVu Sans", "DejaVuSans.ttf", "fonts-dejavu-core"),
    ("ps_AF.UTF-8", "DejaVu Sans", "DejaVuSans.ttf", "fonts-dejavu-core"),
]


def fontconfig(command, config, language="C"):
    """command run in the font set config, in language."""
    env = dict(os.environ, FONTCONFIG_FILE=config, LANG=language, LC_ALL="", LC_CTYPE="", LC_MESSAGES="")
    return subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)


def check(config, expected):
    """The faults of config: its cache not built, or a family that gives another font than expected."""
    cache = fontconfig(["fc-cache", "--force"], config)
    if cache.returncode != 0:
        return ["fc-cache failed for %s: %s" % (config, cache.stderr.strip())]
    faults = []
    for language, family, file, package in expected:
        found = fontconfig(["fc-match", "-f", "%{file}", family], config, language).stdout
        if os.path.basename(found) != file:
            faults.append("font %s missing for %r in %s under LANG=%s (fc-match gives %r); install %s"
                          % (file, family, os.path.basename(config), language, found or "nothing", package))
    return faults


def main():
    if not os.environ.get("FONTCONFIG_FILE"):
        print("FONTCONFIG_FILE is not set: the tests would measure the machine's fonts")
        return 1
    if not os.environ.get("KELVORN_NOTO_FONTS"):
        print("KELVORN_NOTO_FONTS is not set: the tests in the set with the Noto families cannot run")
        return 1
    faults = check(os.environ["FONTCONFIG_FILE"], [("C",) + row for row in EXPECTED])
    faults += check(os.environ["KELVORN_NOTO_FONTS"], EXPECTED_WITH_NOTO)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
