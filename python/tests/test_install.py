"""cmake --install puts a complete package where the interpreter finds it."""

import os
import pathlib
import subprocess
import sys

import pytest

from conftest import SOURCE_DIR


def install(tmp_path, prefix, destdir=None):
    build = os.environ.get("REDUVAV_BUILD_DIR")
    if not build:
        pytest.skip("REDUVAV_BUILD_DIR does not name the build tree")
    # cmake itself is not built with the sanitizers whose runtimes a sanitizer build preloads.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    if destdir:
        env["DESTDIR"] = os.fspath(destdir)
    subprocess.run([os.environ.get("CMAKE_COMMAND", "cmake"), "--install", build, "--prefix", prefix],
                   check=True, capture_output=True, env=env, timeout=120)
    root = pathlib.Path(destdir or "/")
    packages = list(root.glob(f"{os.fspath(prefix).lstrip('/')}/**/reduvav/__init__.py"))
    assert len(packages) == 1, packages
    package = packages[0].parent
    sources = pathlib.Path(SOURCE_DIR, "python", "reduvav").glob("*.py")
    assert {p.name for p in package.glob("*.py")} == {p.name for p in sources}
    assert (package / "py.typed").is_file()  # the type hints hold for type checkers
    return package


def test_an_installed_package_imports_from_the_install_tree(tmp_path):
    package = install(tmp_path, tmp_path / "prefix")
    env = dict(os.environ, PYTHONPATH=os.fspath(package.parent))
    done = subprocess.run([sys.executable, "-c", "import reduvav._reduvav as m; print(m.__file__)"],
                          cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith(os.fspath(package) + os.sep)


def test_with_the_prefix_usr_the_interpreter_finds_it_by_itself(tmp_path):
    package = install(tmp_path, "/usr", destdir=tmp_path / "root")
    installed = "/" + os.fspath(package.parent.relative_to(tmp_path / "root"))
    assert installed in sys.path
