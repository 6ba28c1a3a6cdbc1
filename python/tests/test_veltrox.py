import concurrent.futures
import math
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import veltrox


def test_trace_writes_each_source_and_read_results_gives_the_receivers(room):
    run = veltrox.trace(room / "room.ray", level=3, history=4)
    assert run.returncode == 0
    assert [p.name for p in run.results] == ["room.__a", "room.__b"]
    results = veltrox.read_results(run.results[0])
    assert results.sections["Model"]["Microphones"] == "2"
    assert results.sections["Parameters"]["Level"] == "3"
    assert results.sections["File"]["Name"] == "room.__a"
    assert [s["Number"] for s in results.sources] == ["1 of 2"]
    first, second = results.receivers
    assert (first.index, second.index) == (1, 2)
    np.testing.assert_allclose(first.position, [7, 5, 1.2])
    np.testing.assert_allclose(second.position, [3, 6, 1.6])
    speed = 20.05 * math.sqrt(20 + 273.16)
    assert first.direct == pytest.approx(math.dist((2, 2, 1.5), (7, 5, 1.2)) / speed, rel=1e-4)
    # Time 1 s in classes of 1 ms: classes 0..1000.
    assert first.histogram.shape == (1001, 10)
    assert results.times()[-1] == pytest.approx(1.0)
    assert first.histogram.sum() > 0 and first.le.shape == first.lf.shape == (10,)
    assert first.histogram[: int(first.direct / results.precision)].sum() == 0


def test_both_layouts_read_to_the_same_receivers(room):
    labelled = veltrox.read_results(veltrox.trace(room / "room.ray", level=2, history=3).results[0])
    older = veltrox.read_results(veltrox.trace(room / "room.ray", level=2, history=3, format=1.0).results[0])
    assert older.receivers[0].le is None
    for a, b in zip(labelled.receivers, older.receivers):
        np.testing.assert_array_equal(a.histogram, b.histogram)
        np.testing.assert_array_equal(a.lfc, b.lfc)
        assert a.direct == b.direct


def test_settings_reach_the_run_and_unknown_ones_are_refused(room):
    with pytest.raises(TypeError, match="unknown setting 'levle'"):
        veltrox.trace(room / "room.ray", levle=3)
    assert not (room / "veltrox.err").exists()  # nothing ran for the refused call
    run = veltrox.trace(room / "room.ray", level=1, time=0.25, precision=0.002, save_all=False,
                        diffusion=False, threads=2)
    assert [p.name for p in run.results] == ["room.___"]
    results = veltrox.read_results(run.results[0])
    assert results.receivers[0].histogram.shape == (126, 10)
    assert results.sections["Parameters"]["SaveAll"] == "Off"


def test_a_failing_command_raises_with_its_status(room):
    with pytest.raises(veltrox.VeltroxError) as failure:
        veltrox.trace(room / "room.ray", level=1, extra_args=["--no-such-option"])
    assert failure.value.returncode == 2
    assert "invalid switch --no-such-option" in failure.value.stderr
    unchecked = veltrox.trace("room", room, level=1, extra_args=["-K1"], check=False)
    assert unchecked.returncode == 2 and unchecked.results == []


def test_the_library_through_ctypes_gives_the_files_of_the_command(room, build_library):
    by_command = veltrox.read_results(veltrox.trace(room / "room.ray", level=2).results[1])
    run = veltrox.trace(room / "room.ray", level=2, library=build_library, threads=1)
    assert run.args[0] == sys.executable
    by_library = veltrox.read_results(run.results[1])
    for a, b in zip(by_command.receivers, by_library.receivers):
        np.testing.assert_array_equal(a.histogram, b.histogram)
    with pytest.raises(ValueError, match="extra_args"):
        veltrox.trace(room / "room.ray", library=build_library, extra_args=["--threads", "1"])


@pytest.mark.parametrize("through_library", [False, True])
def test_sum_adds_the_files_with_their_delays(room, build_library, through_library):
    veltrox.trace(room / "room.ray", level=2, history=3)
    (room / "both.lst").write_text("\nsummed.___\nroom.__a\nroom.__b,10\n")
    run = veltrox.sum(room / "both.lst", library=build_library if through_library else None)
    assert run.results == [room / "summed.___"]
    a, b, summed = (veltrox.read_results(room / n) for n in ("room.__a", "room.__b", "summed.___"))
    # The second file, 10 dB up in every band, arrives 10 classes later.
    expected = a.receivers[0].histogram.copy()
    expected[10:] += b.receivers[0].histogram[:-10] * 10
    expected[-1] += b.receivers[0].histogram[-10:].sum(axis=0) * 10
    np.testing.assert_allclose(summed.receivers[0].histogram, expected, rtol=1e-5, atol=1e-30)
    assert summed.sections["Statistics"]["Pyramids traced"] == "32"


def test_parameters_are_those_of_the_report(room):
    results = veltrox.read_results(veltrox.trace(room / "room.ray", level=4).results[0])
    params = veltrox.parameters(results)
    assert Path(params["file"]).name == "room.__a"
    assert [r["index"] for r in params["receivers"]] == [1, 2]
    assert params["receivers"][1]["position"] == pytest.approx([3, 6, 1.6])
    strength = veltrox.parameter_array(params, "G")
    assert strength.shape[0] == 2 and strength.shape[1] >= 10
    assert np.all(np.isfinite(strength[:, :10]))
    # What the report leaves out (a decay range too short for T30, say) is nan.
    t30 = veltrox.parameter_array(params, "T30")
    bands = params["receivers"][1]["bands"]
    assert [np.isnan(v) for v in t30[1]] == [b.get("T30") is None for b in bands]
    assert params["receivers"][0]["directTime"] == pytest.approx(results.receivers[0].direct)


def test_the_command_is_found_by_environment_and_path(tmp_path, monkeypatch):
    built = veltrox.find_command()
    monkeypatch.setenv("VELTROX_BIN", str(built.parent))
    assert veltrox.find_command() == built
    assert Path(veltrox.find_library()).name == "libveltrox.so.1"
    monkeypatch.setenv("VELTROX_BIN", str(tmp_path))
    with pytest.raises(veltrox.NotFound, match="VELTROX_BIN"):
        veltrox.find_command()
    monkeypatch.delenv("VELTROX_BIN")
    monkeypatch.setenv("PATH", str(built.parent))
    assert veltrox.find_command() == built


def test_pip_installs_the_package_into_a_virtual_environment(tmp_path, room):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    # A copy: building the package writes build/ and *.egg-info beside it.
    source = tmp_path / "source"
    shutil.copytree(Path(__file__).resolve().parents[1], source,
                    ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__"))
    subprocess.run([str(venv / "bin" / "pip"), "install", "--quiet", "--no-deps", "--no-build-isolation",
                    "--no-index", str(source)], check=True, cwd=tmp_path,
                   env={**os.environ, "PIP_DISABLE_PIP_VERSION_CHECK": "1"})
    script = ("import veltrox, sys; run = veltrox.trace(sys.argv[1], level=1);"
              "print(veltrox.__file__); print(len(veltrox.read_results(run.results[0]).receivers))")
    done = subprocess.run([str(venv / "bin" / "python"), "-c", script, str(room / "room.ray")],
                          check=True, capture_output=True, text=True, cwd=tmp_path)
    where, receivers = done.stdout.split()
    assert str(venv) in where and receivers == "2"


def _copy_room(room: Path, into: Path) -> Path:
    into.mkdir()
    for name in ("VELTROX.INI", "veltrox.mat", "room.ray"):
        shutil.copy(room / name, into / name)
    return into / "room.ray"


def _without_clock(path: Path) -> list[str]:
    return [line for line in path.read_text().splitlines()
            if not line.startswith(("Date ", "Time ", "Processing time "))]


@pytest.mark.parametrize("through", ["command", "library"])
def test_parts_mapped_over_workers_give_the_whole_runs_files(room, build_library, through):
    # As a dask.distributed client maps a model's sources over its workers:
    # each part in a process of its own, at the same time as the others.
    extra = {"library": build_library} if through == "library" else {}
    settings = dict(level=3, randomize_after=1, **extra)
    whole = veltrox.trace(_copy_room(room, room / "whole"), **settings)
    model = _copy_room(room, room / "sources")
    with concurrent.futures.ThreadPoolExecutor(2) as workers:
        runs = list(workers.map(lambda n: veltrox.trace(model, sources=n, **settings), [2, 1]))
    assert [[p.name for p in run.results] for run in runs] == [["room.__b"], ["room.__a"]]
    for written in whole.results:
        assert _without_clock(model.parent / written.name) == _without_clock(written)

    model = _copy_room(room, room / "groups")
    with concurrent.futures.ThreadPoolExecutor(2) as workers:
        runs = list(workers.map(lambda r: veltrox.trace(model, receivers=r, **settings), [1, (2, 2)]))
    assert [p.name for p in runs[0].results] == ["room.r1-1.__a", "room.r1-1.__b"]
    for written in whole.results:
        tag = written.suffix
        subprocess.run([str(veltrox.find_command()), "-C", str(model.parent), "merge", f"room{tag}",
                        f"room.r2-2{tag}", f"room.r1-1{tag}"], check=True)
        assert _without_clock(model.parent / written.name) == _without_clock(written)


@pytest.mark.parametrize("part", [0, (2, 1), range(1, 4, 2), "a-b", True, 1.5])
def test_a_part_that_is_no_range_is_refused_before_anything_runs(room, part):
    with pytest.raises((TypeError, ValueError)):
        veltrox.trace(room / "room.ray", sources=part)
    assert not (room / "veltrox.err").exists()
