"""Tests of check-includes on small trees written for each case: an include
that goes up a floor is reported at its line, and one that stays on its floor
or goes down passes."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-includes")

# Headers every tree holds, so that the includes of the cases resolve.
HEADERS = ["include/veltrox/veltrox.h", "src/foundation/geometry.h", "src/model/face.h",
           "src/results/microphone.h", "src/run/library.h", "app/part_options.h"]


def check(files, *options):
    """Runs the script over a tree of HEADERS and `files` (path: text)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in [(h, "") for h in HEADERS] + list(files.items()):
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        return subprocess.run([sys.executable, SCRIPT, "--root", root, *options],
                              capture_output=True, text=True)


class CheckIncludes(unittest.TestCase):
    def test_an_include_from_a_floor_above_is_reported_at_its_line(self):
        cases = [
            ("src/model/face.cpp", '#include "model/face.h"\n\n#include "run/library.h"\n',
             'src/model/face.cpp:3: run/library.h: model includes run, which is above it'),
            # Beside the including file comes first, as for the compiler.
            ("src/tracer/tracer.cpp", '#include "../results/microphone.h"\n',
             "src/tracer/tracer.cpp:1: ../results/microphone.h: "
             "tracer includes results, which is above it"),
            ("src/run/driver.cpp", '  #  include "../../app/part_options.h"\n',
             "src/run/driver.cpp:1: ../../app/part_options.h: "
             "run includes app, which is above it"),
            ("include/veltrox/extra.h", "#include <foundation/geometry.h>\n",
             "include/veltrox/extra.h:1: foundation/geometry.h: "
             "include includes foundation, which is above it"),
            ("src/foundation/text.cpp", "#include <vector>\n#include \"results/microphone.h\"\n",
             "src/foundation/text.cpp:2: results/microphone.h: "
             "foundation includes results, which is above it"),
        ]
        for path, text, line in cases:
            with self.subTest(path=path):
                result = check({path: text})
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, line + "\n")

    def test_includes_on_the_same_floor_or_below_pass(self):
        result = check({
            "src/results/microphone.cpp": '#include "microphone.h"\n#include <cmath>\n',
            "src/run/library.cpp": '#include "model/face.h"\n#include "veltrox/veltrox.h"\n'
                                   '#include "results/microphone.h"\n',
            "app/main.cpp": '#include "part_options.h"\n#include "run/library.h"\n',
            # Not an include: a commented one and a header of no checked folder.
            "src/foundation/geometry.cpp": '// #include "run/library.h"\n'
                                           '#include "gtest/gtest.h"\n',
        })
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)

    def test_a_folder_not_in_the_order_is_reported(self):
        result = check({"src/gadgets/gadget.cpp": '#include "foundation/geometry.h"\n'})
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stdout.startswith("src/gadgets/gadget.cpp: src/gadgets/ is in no "
                                                 "floor"), result.stdout)

    def test_list_counts_the_offences_and_exits_zero(self):
        result = check({"src/model/a.cpp": '#include "run/library.h"\n',
                        "src/model/b.cpp": '#include "run/library.h"\n'
                                           '#include "../../app/part_options.h"\n'},
                       "--list")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[-3:],
                         ["    2  model includes run", "    1  model includes app",
                          "3 offences in 2 files"])


if __name__ == "__main__":
    unittest.main()
