"""The package is tested against the build's command and library, named by
VELTROX_BIN and VELTROX_LIBRARY (CTest sets both), on a small box room."""
import os
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

BOX = """EntityList
Face 0 1 4 0 0 0 10 0 0 10 8 0 0 8 0
Face 0 1 4 0 0 4 0 8 4 10 8 4 10 0 4
Face 0 1 4 0 0 0 0 8 0 0 8 4 0 0 4
Face 0 1 4 10 0 0 10 0 4 10 8 4 10 8 0
Face 0 1 4 0 0 0 0 0 4 10 0 4 10 0 0
Face 0 1 4 0 8 0 10 8 0 10 8 4 0 8 4
Source 2 2 1.5 5 4 1.5 0 omni.spk
Source 8 2 1.5 5 4 1.5 0 omni.spk
Receiver 7 5 1.2 8 5 1.2
Receiver 3 6 1.6 3 7 1.6
End
"""


@pytest.fixture
def room(tmp_path: Path) -> Path:
    """A folder with a two-source, two-receiver box room `room.ray`."""
    (tmp_path / "VELTROX.INI").write_text("[Parameters]\nFormat = 1.2\nDiffusion = Off\n")
    (tmp_path / "veltrox.mat").write_text("1 Plaster, 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1 0.1\n")
    (tmp_path / "room.ray").write_text(BOX)
    return tmp_path


@pytest.fixture
def build_library() -> str:
    library = os.environ.get("VELTROX_LIBRARY")
    if not library:
        pytest.skip("VELTROX_LIBRARY names no library")
    return library
