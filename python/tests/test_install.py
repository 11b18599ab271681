"""cmake --install puts a complete package where the interpreter finds it."""

import os
import pathlib
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


def test_the_installed_package_is_complete_and_imports(tmp_path):
    build = os.environ.get("REDUVAV_BUILD_DIR")
    if not build:
        pytest.skip("REDUVAV_BUILD_DIR does not name the build tree")
    prefix = tmp_path / "prefix"
    # cmake itself is not built with the sanitizers whose runtimes a sanitizer build preloads.
    plain = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", build, "--prefix", prefix],
                   check=True, capture_output=True, env=plain, timeout=120)
    package = prefix / os.environ["REDUVAV_PYTHON_INSTALL_DIR"] / "reduvav"
    sources = pathlib.Path(SOURCE_DIR, "python", "reduvav").glob("*.py")
    assert {p.name for p in package.glob("*.py")} == {p.name for p in sources}

    env = dict(os.environ, PYTHONPATH=os.fspath(package.parent))
    done = subprocess.run([sys.executable, "-c", "import reduvav._reduvav as m; print(m.__file__)"],
                          cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(os.fspath(package) + os.sep)
