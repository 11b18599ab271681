"""reduvav.run: a batch run in a working directory, as the program makes it."""

import os
import shutil
import subprocess

import pytest

import reduvav
from conftest import SOURCE_DIR, batch_run


def copy_example(tmp_path, example="examples/monthly"):
    work = tmp_path / "run"
    shutil.copytree(os.path.join(SOURCE_DIR, example), work,
                    ignore=shutil.ignore_patterns("Protocol.txt", "Res_*", "Statistics.csv"))
    (work / "out").mkdir(exist_ok=True)
    return work


def test_a_run_writes_what_the_program_writes(tmp_path):
    expected = batch_run(tmp_path, "examples/monthly")
    work = copy_example(tmp_path)
    cwd = os.getcwd()
    result = reduvav.run(work, threads=2)
    assert os.getcwd() == cwd
    assert (result.status, result.console, result.errors) == (0, " Processing north.dat\n Processing south.dat\n", "")
    for name in ("Protocol.txt", "out/Statistics.csv", "out/Res_north.dat", "out/Res_south.dat"):
        assert (work / name).read_bytes() == (expected / name).read_bytes(), name


def test_a_stop_and_a_file_error_come_back_as_status_and_messages(tmp_path):
    work = copy_example(tmp_path)
    (work / "files.dat").unlink()
    result = reduvav.run(work)
    assert (result.status, result.console) == (1, " Stop: Cannot find file files.dat\n")

    work = copy_example(tmp_path / "second")
    shutil.rmtree(work / "out")
    result = reduvav.run(work)
    assert result.status == 2
    assert "out/Statistics.csv: cannot be created" in result.errors


def test_a_missing_directory_is_an_error_of_its_own(tmp_path):
    with pytest.raises(FileNotFoundError):
        reduvav.run(tmp_path / "nowhere")
