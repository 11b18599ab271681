"""The README's Python examples, run as a notebook would run them: its python blocks in order,
in one namespace, in a folder holding a copy of the shipped example."""

import os
import shutil
import subprocess
import sys

from conftest import SOURCE_DIR


def python_blocks(readme, section="## Python"):
    """The python blocks of one section of the README, in order."""
    blocks, inside, block = [], False, None
    with open(readme, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith("## "):
                inside = line == section
            elif inside and block is None and line == "```python":
                block = []
            elif block is not None and line == "```":
                blocks.append("\n".join(block))
                block = None
            elif block is not None:
                block.append(line)
    return blocks


def test_the_readme_python_examples_run(tmp_path):
    blocks = python_blocks(os.path.join(SOURCE_DIR, "README.md"))
    assert len(blocks) >= 2
    shutil.copytree(os.path.join(SOURCE_DIR, "examples", "monthly"), tmp_path / "examples" / "monthly",
                    ignore=shutil.ignore_patterns("Protocol.txt", "Res_*", "Statistics.csv", "Coefficients.csv",
                                                  "Fit.csv"))
    (tmp_path / "examples" / "monthly" / "out").mkdir(exist_ok=True)
    script = tmp_path / "notebook.py"
    script.write_text("\n\n".join(blocks) + "\n")
    done = subprocess.run([sys.executable, "-W", "error::UserWarning", os.fspath(script)], cwd=tmp_path,
                          capture_output=True, text=True, env=dict(os.environ, OMP_NUM_THREADS="2"), timeout=300)
    assert done.returncode == 0, done.stderr
    assert "<reduvav.Fit of 'north': " in done.stdout and "refined least squares" in done.stdout


def test_every_public_name_has_its_docstring():
    import inspect

    import reduvav

    undocumented = []
    for name in reduvav.__all__:
        thing = getattr(reduvav, name)
        if inspect.isclass(thing) or callable(thing):
            if not inspect.getdoc(thing):
                undocumented.append(name)
            members = vars(thing).items() if inspect.isclass(thing) else ()
            undocumented += [f"{name}.{m}" for m, v in members if not m.startswith("_") and not getattr(v, "__doc__", None)]
    assert undocumented == []
    # help(reduvav.fit) teaches every parameter, with its type.
    doc, signature = inspect.getdoc(reduvav.fit), inspect.signature(reduvav.fit)
    for parameter in signature.parameters.values():
        assert f"{parameter.name}:" in doc and parameter.annotation is not inspect.Parameter.empty, parameter.name
