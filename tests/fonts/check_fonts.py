"""Builds the tests' private font cache and checks that every family the tests rely on is the
font they expect, naming the font and its package when it is missing."""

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


def main():
    if not os.environ.get("FONTCONFIG_FILE"):
        print("FONTCONFIG_FILE is not set: the tests would measure the machine's fonts")
        return 1
    cache = subprocess.run(["fc-cache", "--force"], capture_output=True, text=True)
    if cache.returncode != 0:
        print("fc-cache failed: " + cache.stderr.strip())
        return 1
    faults = []
    for family, file, package in EXPECTED:
        found = subprocess.run(["fc-match", "-f", "%{file}", family], capture_output=True, text=True).stdout
        if os.path.basename(found) != file:
            faults.append("font %s missing for %r (fc-match gives %r); install %s"
                          % (file, family, found or "nothing", package))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
