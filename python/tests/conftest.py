"""The package is tested against the build's command and library, named by
VELTROX_BIN and VELTROX_LIBRARY (CTest sets both), on a small box room."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

# The box room shared with the install test.
BOX = Path(__file__).resolve().parents[2] / "tests" / "support" / "box_room.ray"


@pytest.fixture
def room(tmp_path: Path) -> Path:
    """A folder with a two-source, two-receiver box room `room.ray`."""
    (tmp_path / "VELTROX.INI").write_text("[Parameters]\nFormat = 1.2\nDiffusion = Off\n")
    (tmp_path / "veltrox.mat").write_text("1 Plaster, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n")
    (tmp_path / "room.ray").write_text(BOX.read_text())
    return tmp_path


@pytest.fixture
def build_library() -> str:
    library = os.environ.get("VELTROX_LIBRARY")
    if not library:
        pytest.skip("VELTROX_LIBRARY names no library")
    return library
