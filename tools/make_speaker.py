#!/usr/bin/env python3
"""Write a loudspeaker directivity file (.spk) for Veltrox.

The loudspeaker is rotationally symmetric about its axis. Its pressure
pattern in each octave band is the first-order polar pattern

    p(theta) = (1 - a) + a * cos(theta)

where theta is the angle from the axis and a the pattern's shape:
0 omnidirectional, 0.5 cardioid, about 0.63 supercardioid, 0.75
hypercardioid, 1 figure-of-eight. The file stores energy factors,
p(theta)**2, divided by their mean over the sphere, (1 - a)**2 + a**2 / 3,
so that the factors are the directivity factor Q(theta) (1 in every
direction for an omnidirectional source) and the band's level in the file is
the loudspeaker's sound power level.

The shape can differ per band: one value for all bands, ten values (31.5 Hz
to 16 kHz), or LOW:HIGH, which is LOW at and below --from, HIGH at and above
--to, and interpolated linearly over log frequency in between. A real
loudspeaker is nearly omnidirectional at low frequencies and narrows as the
frequency rises, which LOW:HIGH imitates.

Examples:
    make_speaker.py --power 100 --shape 0 omni.spk
    make_speaker.py --power 100 --shape 0:0.7 --from 125 --to 4000 box.spk
    make_speaker.py --power 90,93,96,98,100,100,99,97,94,90 --shape 0.5 c.spk

Only the Python standard library is used.
"""

import argparse
import math
import sys

BANDS = (31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 16000.0)
ROWS = 18      # half-planes through the axis, every 10 degrees from 0 to 170
COLUMNS = 36   # angles from the axis within a half-plane pair, 0 to 350 degrees


def band_label(frequency):
    if frequency >= 1000.0:
        return "%gkHz" % (frequency / 1000.0)
    return "%gHz" % frequency


def shapes_for_bands(shape_text, low_hz, high_hz):
    """The pattern shape a of each of the ten bands."""
    if ":" in shape_text:
        low_text, high_text = shape_text.split(":", 1)
        low, high = float(low_text), float(high_text)
        if not 0.0 < low_hz < high_hz:
            raise ValueError("--from must be positive and below --to")
        shapes = []
        for f in BANDS:
            if f <= low_hz:
                shapes.append(low)
            elif f >= high_hz:
                shapes.append(high)
            else:
                share = math.log(f / low_hz) / math.log(high_hz / low_hz)
                shapes.append(low + (high - low) * share)
        return shapes
    values = [float(v) for v in shape_text.split(",")]
    if len(values) == 1:
        return values * len(BANDS)
    if len(values) != len(BANDS):
        raise ValueError("--shape needs 1 or 10 values, or LOW:HIGH")
    return values


def powers_for_bands(power_text):
    values = [float(v) for v in power_text.split(",")]
    if len(values) == 1:
        return values * len(BANDS)
    if len(values) != len(BANDS):
        raise ValueError("--power needs 1 or 10 values")
    return values


def column_angle(column):
    """Angle from the axis, in degrees, of a table column: columns above 18
    lie on the other side of the axis in the same plane."""
    return 10.0 * min(column, COLUMNS - column)


def energy_factor(shape, theta_degrees, normalise=True):
    """Directivity factor of the first-order pattern at an angle from the axis."""
    pressure = (1.0 - shape) + shape * math.cos(math.radians(theta_degrees))
    factor = pressure * pressure
    if normalise:
        factor /= (1.0 - shape) ** 2 + shape * shape / 3.0
    return factor


def cell_text(factor):
    """The reader keeps thousandths, truncating toward zero; writing the
    value rounded to thousandths plus half a thousandth keeps the intended
    thousandth whatever the binary rounding of the decimal text."""
    thousandths = int(round(factor * 1000.0))
    return "%.4f" % ((thousandths + 0.5) / 1000.0)


def render(powers, shapes, title, normalise=True):
    """The text of a .spk file."""
    lines = [
        title,
        "Made by tools/make_speaker.py: first-order pattern (1-a)+a*cos(theta), rotationally symmetric",
        "shape a per band: " + " ".join("%s=%.3f" % (band_label(f), a) for f, a in zip(BANDS, shapes)),
        "values: directivity factor (energy, 1 = omnidirectional); rows: rotation about the axis; columns: angle from the axis",
        "Bands,%d" % len(BANDS),
    ]
    for index, (frequency, power, shape) in enumerate(zip(BANDS, powers, shapes)):
        lines.append("Band,%d" % (index + 1))
        lines.append("Centre frequency %s" % band_label(frequency))
        lines.append("Power,dB,%g" % power)
        lines.append("Sound power level in dB re 1 pW; shape a = %.3f" % shape)
        lines.append("Rotation,Angle from axis," + ",".join("%d" % (10 * c) for c in range(COLUMNS)))
        lines.append("(one row per rotation about the axis)")
        for row in range(ROWS):
            cells = [cell_text(energy_factor(shape, column_angle(c), normalise)) for c in range(COLUMNS)]
            lines.append("Row %d,%d deg," % (row, 10 * row) + ",".join(cells))
    return "\n".join(lines) + "\n"


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="make_speaker.py",
        description="Write a rotationally symmetric loudspeaker directivity file (.spk) for Veltrox.",
        epilog="Shapes: 0 omnidirectional, 0.5 cardioid, 0.63 supercardioid, 0.75 hypercardioid, 1 figure-of-eight.")
    parser.add_argument("output", help="the .spk file to write")
    parser.add_argument("--power", default="100",
                        help="sound power level in dB: one value for all bands or ten comma-separated values (default 100)")
    parser.add_argument("--shape", default="0",
                        help="pattern shape a: one value, ten comma-separated values, or LOW:HIGH (default 0)")
    parser.add_argument("--from", dest="low_hz", type=float, default=125.0,
                        help="with LOW:HIGH, the frequency up to which the shape is LOW (default 125)")
    parser.add_argument("--to", dest="high_hz", type=float, default=4000.0,
                        help="with LOW:HIGH, the frequency from which the shape is HIGH (default 4000)")
    parser.add_argument("--title", default="Veltrox loudspeaker directivity", help="first line of the file")
    parser.add_argument("--no-normalise", dest="normalise", action="store_false",
                        help="store p(theta)^2 as it is (1 on the axis) instead of the directivity factor")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        powers = powers_for_bands(args.power)
        shapes = shapes_for_bands(args.shape, args.low_hz, args.high_hz)
    except ValueError as error:
        print("make_speaker.py: %s" % error, file=sys.stderr)
        return 2
    for shape in shapes:
        if not 0.0 <= shape <= 1.0:
            print("make_speaker.py: a shape must lie between 0 and 1, not %g" % shape, file=sys.stderr)
            return 2
    for power in powers:
        if not -100.0 <= power <= 200.0:
            print("make_speaker.py: a sound power level of %g dB is not plausible" % power, file=sys.stderr)
            return 2
    if "\n" in args.title:
        print("make_speaker.py: the title must be one line", file=sys.stderr)
        return 2
    text = render(powers, shapes, args.title, args.normalise)
    try:
        with open(args.output, "w", newline="\n", encoding="ascii", errors="replace") as out:
            out.write(text)
    except OSError as error:
        print("make_speaker.py: cannot write %s: %s" % (args.output, error.strerror), file=sys.stderr)
        return 1
    print("wrote %s: %d bands, %d x %d directivity factors per band" % (args.output, len(BANDS), ROWS, COLUMNS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
