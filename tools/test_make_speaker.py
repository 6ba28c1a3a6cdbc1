"""Tests of make_speaker.py: the files it writes are read back with the same
primitives as the library's .spk reader (skip a line, skip to a comma, read
a number after a comma), so a file that passes here is laid out as Veltrox
expects."""

import io
import math
import os
import re
import subprocess
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_speaker  # noqa: E402

NUMBER = re.compile(r"[ \t\r\n]*([-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?)")


class SpeakerReader:
    """The library's reading of a .spk file, step for step."""

    def __init__(self, text):
        self.text = text
        self.at = 0

    def skip_line(self):
        end = self.text.index("\n", self.at)
        self.at = end + 1

    def skip_to_comma(self):
        end = self.text.index(",", self.at)
        self.at = end + 1

    def read_number(self):
        self.skip_to_comma()
        match = NUMBER.match(self.text, self.at)
        if not match:
            raise ValueError("no number at offset %d" % self.at)
        self.at = match.end()
        return float(match.group(1))

    def read(self):
        for _ in range(4):
            self.skip_line()
        count = int(self.read_number())
        bands = {}
        for _ in range(count):
            index = int(self.read_number() - 1)
            self.skip_line()
            self.skip_line()
            self.skip_to_comma()
            level = self.read_number()
            for _ in range(4):
                self.skip_line()
            table = []
            for _ in range(make_speaker.ROWS):
                self.skip_to_comma()
                table.append([int(self.read_number() * 1000) for _ in range(make_speaker.COLUMNS)])
            bands[index] = (level, table)
        return count, bands


def generate(*arguments):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "test.spk")
        with redirect_stdout(io.StringIO()):
            status = make_speaker.main(list(arguments) + [path])
        if status != 0:
            raise AssertionError("make_speaker failed with %d" % status)
        with open(path, encoding="ascii") as f:
            return f.read()


class FileLayout(unittest.TestCase):
    def test_reads_back_with_every_band_and_power(self):
        powers = [90, 91.5, 93, 95, 97, 98, 97, 95, 92, 88]
        text = generate("--power", ",".join("%g" % p for p in powers), "--shape", "0:0.7")
        count, bands = SpeakerReader(text).read()
        self.assertEqual(count, 10)
        self.assertEqual(sorted(bands), list(range(10)))
        for index, power in enumerate(powers):
            level, table = bands[index]
            self.assertEqual(level, power)
            self.assertEqual(len(table), 18)
            self.assertTrue(all(len(row) == 36 for row in table))

    def test_lines_end_with_line_feed_only_and_no_cell_after_the_last(self):
        text = generate("--shape", "0.5")
        self.assertNotIn("\r", text)
        self.assertTrue(text.endswith("\n"))
        rows = [line for line in text.split("\n") if line.startswith("Row ")]
        self.assertEqual(len(rows), 180)
        self.assertTrue(all(line.count(",") == 37 and not line.endswith(",") for line in rows))


class Directivity(unittest.TestCase):
    def factors(self, *arguments):
        _, bands = SpeakerReader(generate(*arguments)).read()
        return bands

    def test_cardioid_matches_its_formula_in_every_cell(self):
        bands = self.factors("--shape", "0.5")
        for index in range(10):
            _, table = bands[index]
            for row in table:
                self.assertEqual(row, table[0], "the pattern is the same in every half-plane")
            for column, stored in enumerate(table[0]):
                theta = math.radians(10 * min(column, 36 - column))
                expected = ((0.5 + 0.5 * math.cos(theta)) ** 2) * 3.0
                self.assertEqual(stored, round(expected * 1000), "column %d" % column)
        self.assertEqual(bands[0][1][0][0], 3000)   # on the axis: Q = 3
        self.assertEqual(bands[0][1][0][9], 750)    # 90 degrees: 0.25 / (1/3)
        self.assertEqual(bands[0][1][0][18], 0)     # behind: the cardioid's null

    def test_omnidirectional_is_one_everywhere(self):
        bands = self.factors("--shape", "0")
        for index in range(10):
            self.assertTrue(all(v == 1000 for row in bands[index][1] for v in row))

    def test_without_normalising_the_axis_is_one(self):
        bands = self.factors("--shape", "0.75", "--no-normalise")
        self.assertEqual(bands[5][1][0][0], 1000)

    def test_directivity_factor_averages_to_one_over_the_sphere(self):
        for shape in (0.0, 0.25, 0.5, 0.63, 0.75, 1.0):
            steps = 2000
            total = 0.0
            for i in range(steps):
                theta = math.pi * (i + 0.5) / steps
                total += make_speaker.energy_factor(shape, math.degrees(theta)) * math.sin(theta)
            mean = total * (math.pi / steps) / 2.0
            self.assertAlmostEqual(mean, 1.0, places=5, msg="shape %g" % shape)

    def test_shape_moves_over_log_frequency_between_the_limits(self):
        shapes = make_speaker.shapes_for_bands("0.1:0.7", 125.0, 4000.0)
        self.assertEqual(shapes[:3], [0.1, 0.1, 0.1])
        self.assertEqual(shapes[7:], [0.7, 0.7, 0.7])
        share = math.log(1000.0 / 125.0) / math.log(4000.0 / 125.0)
        self.assertAlmostEqual(shapes[5], 0.1 + 0.6 * share)
        self.assertEqual(make_speaker.shapes_for_bands("0.3", 125.0, 4000.0), [0.3] * 10)

    def test_cells_survive_the_readers_truncation_to_thousandths(self):
        for k in range(0, 4001):
            factor = k / 1000.0
            self.assertEqual(int(float(make_speaker.cell_text(factor)) * 1000), k)


class Refusals(unittest.TestCase):
    def run_main(self, *arguments):
        errors = io.StringIO()
        with redirect_stderr(errors), redirect_stdout(io.StringIO()):
            status = make_speaker.main(list(arguments))
        return status, errors.getvalue()

    def test_bad_values_are_refused_with_a_message(self):
        cases = [
            (["--shape", "1.5"], "between 0 and 1"),
            (["--shape", "-0.1"], "between 0 and 1"),
            (["--shape", "0.1,0.2"], "1 or 10 values"),
            (["--shape", "wide"], "could not convert"),
            (["--power", "90,95,100"], "1 or 10 values"),
            (["--power", "1e9"], "not plausible"),
            (["--shape", "0:0.5", "--from", "4000", "--to", "125"], "--from"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.spk")
            for arguments, message in cases:
                status, errors = self.run_main(*(arguments + [path]))
                self.assertEqual(status, 2, arguments)
                self.assertIn(message, errors, arguments)
                self.assertFalse(os.path.exists(path), arguments)

    def test_unwritable_output_fails(self):
        status, errors = self.run_main(os.path.join(tempfile.gettempdir(), "no-such-folder-veltrox", "x.spk"))
        self.assertEqual(status, 1)
        self.assertIn("cannot write", errors)

    def test_command_line_runs_as_a_script(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "c.spk")
            script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make_speaker.py")
            done = subprocess.run([sys.executable, script, "--shape", "0.5", path], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("wrote", done.stdout)
            self.assertTrue(os.path.getsize(path) > 0)


if __name__ == "__main__":
    unittest.main()
