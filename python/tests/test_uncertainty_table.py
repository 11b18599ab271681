"""Uncertainty.csv of a refined run as the binding hands it over from the core's reader."""

import os

import reduvav
from conftest import batch_run


def test_the_binding_reads_the_programs_table(tmp_path):
    work = batch_run(tmp_path, "examples/monthly", "--refine")
    path = work / "out" / reduvav._reduvav.UNCERTAINTY_FILE
    intake, header_ok, rows, shape, form, broken = reduvav._reduvav.read_uncertainty_table(os.fsencode(path))
    assert header_ok and (shape, form, broken) == (None, None, None)
    lines = path.read_text().splitlines()
    assert lines[0] == reduvav._reduvav.UNCERTAINTY_HEADER
    assert [b",".join(row).decode() for row in rows] == lines[1:]
    assert {row[6] for row in rows} == {b"delta", b"none"}


def test_a_damaged_row_is_named(tmp_path):
    path = tmp_path / "Uncertainty.csv"
    path.write_text(reduvav._reduvav.UNCERTAINTY_HEADER + "\na.dat,total reduction,x,1,1,1,delta\n")
    _, header_ok, rows, _, form, _ = reduvav._reduvav.read_uncertainty_table(os.fsencode(path))
    assert header_ok and rows == []
    assert form == (2, "'x' is not a number")
