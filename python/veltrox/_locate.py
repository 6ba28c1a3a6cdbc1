"""Where the veltrox command and libveltrox.so.1 are.

The command: the argument, else the environment variable VELTROX_BIN (the
command itself or the folder holding it), else `veltrox` on PATH, else the
usual installed places. The library: the argument, else VELTROX_LIBRARY,
else beside the command found (its folder, or ../lib* as installed), else
the dynamic loader's search by soname.
"""
from __future__ import annotations

import ctypes.util
import os
import shutil
from pathlib import Path

COMMAND = "veltrox"
SONAME = "libveltrox.so.1"
INSTALLED_BIN = (Path("/usr/local/bin"), Path("/usr/bin"))


class NotFound(RuntimeError):
    """Neither the given, nor the configured, nor an installed Veltrox."""


def _executable(path: Path) -> Path | None:
    if path.is_dir():
        path = path / COMMAND
    return path if path.is_file() and os.access(path, os.X_OK) else None


def find_command(command: str | os.PathLike | None = None) -> Path:
    if command is not None:
        found = _executable(Path(command))
        if not found:
            raise NotFound(f"{command} is not the veltrox command")
        return found
    configured = os.environ.get("VELTROX_BIN")
    if configured:
        found = _executable(Path(configured))
        if not found:
            raise NotFound(f"VELTROX_BIN={configured} is not the veltrox command")
        return found
    on_path = shutil.which(COMMAND)
    if on_path:
        return Path(on_path)
    for folder in INSTALLED_BIN:
        found = _executable(folder)
        if found:
            return found
    raise NotFound("the veltrox command was not found: pass command=, set VELTROX_BIN "
                   "or put it on PATH")


def find_library(library: str | os.PathLike | None = None,
                 command: str | os.PathLike | None = None) -> str:
    """A path to the library, or its soname for the loader to search."""
    if library is not None:
        return str(library)
    configured = os.environ.get("VELTROX_LIBRARY")
    if configured:
        return configured
    try:
        folder = find_command(command).resolve().parent
    except NotFound:
        folder = None
    if folder is not None:
        beside = [folder / SONAME] + sorted(folder.parent.glob("lib*/" + SONAME))
        beside += sorted(folder.parent.glob("lib/*/" + SONAME))
        for candidate in beside:
            if candidate.is_file():
                return str(candidate)
    if ctypes.util.find_library("veltrox"):
        return SONAME
    raise NotFound("libveltrox.so.1 was not found: pass library=, set VELTROX_LIBRARY "
                   "or install Veltrox")
