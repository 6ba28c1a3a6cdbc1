"""One library call in a process of its own: python -m veltrox._runner
LIBRARY ENTRY ARGUMENT. The library keeps state for the whole process and
reads VELTROX.INI and veltrox.mat from the current folder when it is loaded,
so every call gets a fresh process started in the run's folder. Exits 0
when the entry point returned 1, else 1."""
import ctypes
import sys


def main(argv):
    if len(argv) != 3 or argv[1] not in ("Trace", "Sum"):
        print("usage: python -m veltrox._runner LIBRARY Trace|Sum ARGUMENT", file=sys.stderr)
        return 2
    library = ctypes.CDLL(argv[0])
    entry = getattr(library, argv[1])
    entry.argtypes = [ctypes.c_char_p]
    entry.restype = ctypes.c_int
    return 0 if entry(argv[2].encode()) == 1 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
