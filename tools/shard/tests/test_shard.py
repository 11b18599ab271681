#!/usr/bin/env python3
"""Tests of reduvav-shard: a sharded run must give exactly the outputs of one
run over the whole list, and merge must refuse every shard that did not finish.

Needs REDUVAV (the program) and REDUVAV_SHARD (the script) in the environment;
ctest sets both.  The sharded run goes through GNU parallel; without it that
group exits 77, which ctest shows as skipped.
"""

import math
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = os.path.abspath(os.environ.get("REDUVAV", "reduvav"))
SHARD = os.path.abspath(os.environ.get("REDUVAV_SHARD", "reduvav-shard"))
os.environ["REDUVAV"] = PROGRAM  # the shards run in other folders

MONTHLY_CONFIG = (b"data/\nout/\n2000 2003\nmonthly\n"
                  b"1                 one exponential component\n"
                  b"0                 constant exponent coefficient\n"
                  b"0.0 0.2           its range\n"
                  b"1\n1.0\n1\n")


def monthly_series(seed, years=(2000, 2003)):
    lines = []
    for year in range(years[0], years[1] + 1):
        for month in range(1, 13):
            value = (10 + 0.1 * seed + 2 * math.cos(2 * math.pi * month / 12 + seed)
                     + 0.3 * math.sin(7.3 * (year * 12 + month) + seed))
            lines.append(f"{year} {month} {value:.3f}\n")
    return "".join(lines).encode()


def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def tree(root):
    """Every file under root, by relative path, with its bytes (a link by its
    target and a special file by its kind: neither is read)."""
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            found[os.path.relpath(path, root)] = (
                read(path) if stat.S_ISREG(mode) else "link to " + os.readlink(path)
                if stat.S_ISLNK(mode) else f"special {stat.S_IFMT(mode)}")
    return found


def outputs(workdir):
    """What a run leaves in the working directory: its protocol and output folder."""
    found = {"Protocol.txt": read(os.path.join(workdir, "Protocol.txt"))
             if os.path.exists(os.path.join(workdir, "Protocol.txt")) else None}
    found.update({"out/" + k: v for k, v in tree(os.path.join(workdir, "out")).items()})
    return found


def shard(workdir, *args, env=None):
    return subprocess.run([SHARD, *args], cwd=workdir, capture_output=True,
                          env=env or os.environ, timeout=300)


def make_workdir(root, names, config=MONTHLY_CONFIG, series=None):
    """A working directory with config.dat, files.dat of the given names and a
    series file for each name in series (default: every name)."""
    os.makedirs(os.path.join(root, "out"))
    write(os.path.join(root, "config.dat"), config)
    write(os.path.join(root, "files.dat"), b"".join(n + b"\n" for n in names))
    for seed, name in enumerate(series if series is not None else names):
        write(os.path.join(root, "data", os.fsdecode(name.rstrip(b" "))), monthly_series(seed))
    return root


def rewrite(path, change):
    """A breakage of a working directory: the file at path changed by change."""
    return lambda root: write(os.path.join(root, path), change(read(os.path.join(root, path))))


def expect_merge_refusals(test, template, cases):
    """Each case breaks a copy of the template, two levels down in the scratch
    folder (so that a path that climbs out stays in it); merge must refuse
    with the message and leave everything as it was."""
    for number, (what, breaks, message) in enumerate(cases):
        with test.subTest(what):
            outside = os.path.join(test.tmp, str(number))
            root = os.path.join(outside, "work")
            shutil.copytree(template, root)
            breaks(root)
            before = tree(root)
            result = shard(root, "merge")
            test.assertEqual(result.returncode, 1)
            test.assertIn(message, result.stderr)
            test.assertEqual(tree(root), before)
            test.assertEqual(os.listdir(outside), ["work"])
            test.assertFalse(os.path.exists(os.path.join(test.tmp, "config.dat")))


def kill_if_alive(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


class Scratch(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="reduvav-shard-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)


class CommandLineTest(Scratch):
    def test_command_lines(self):
        version = os.environ.get("REDUVAV_VERSION")
        self.assertTrue(version, "REDUVAV_VERSION (CMake's project version) is not set")
        usage = b"usage: reduvav-shard split N [OPTION]... | run DIR [OPTION]... | merge"
        cases = [
            # arguments, exit status, start of standard output, part of standard error
            (["--help"], 0, b"Spread one reduvav working directory", None),
            (["-h"], 0, b"Spread one reduvav working directory", None),
            (["--version"], 0, b"reduvav-shard %s\n" % version.encode(), None),
            ([], 2, b"", usage),
            (["--verbose"], 2, b"", usage),
            (["-x", "split", "2"], 2, b"", usage),
            (["join"], 2, b"", usage),
            (["--version", "merge"], 2, b"", usage),
            (["merge", "now"], 2, b"", b"usage: reduvav-shard merge"),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                result = shard(self.tmp, *args)
                self.assertEqual(result.returncode, status, result.stderr)
                if status == 0:
                    self.assertTrue(result.stdout.startswith(out), result.stdout)
                    self.assertEqual(result.stderr, b"")
                else:
                    self.assertEqual(result.stdout, b"")
                    self.assertIn(err, result.stderr)
                if args == ["--version"]:
                    self.assertEqual(result.stdout, out)
                self.assertEqual(os.listdir(self.tmp), [])


class SplitTest(Scratch):
    def test_shard_config_reaches_the_inputs_and_keeps_the_settings(self):
        settings = MONTHLY_CONFIG.split(b"\n", 2)[2]
        crlf_settings = settings.replace(b"\n", b"\r\n")
        cases = [
            # line 1 of config.dat, the rest of it, line 1 expected in the shards
            (b"data/", settings, b"../../data/"),
            (b"data/\r", crlf_settings, b"../../data/"),
            (b"data/   \rremark after a carriage return", settings, b"../../data/"),
            (b" spaced/", settings, b"../../ spaced/"),
            (b"", settings, b"../../"),
            (b"/srv/series/  ", settings, b"/srv/series/  "),
            (b"x" * 300, settings, None),  # only the first 256 characters count
        ]
        for number, (line1, rest, expected) in enumerate(cases):
            with self.subTest(line1=line1[:40]):
                root = os.path.join(self.tmp, str(number))
                make_workdir(root, [b"a.dat", b"b.dat"], config=line1 + b"\nout/\n" + rest)
                result = shard(root, "split", "2")
                if expected is None:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(b"too long", result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(root, "shards")))
                    continue
                self.assertEqual(result.returncode, 0, result.stderr)
                for k in (1, 2):
                    self.assertEqual(read(os.path.join(root, f"shards/{k}/config.dat")),
                                     expected + b"\nout/\n" + rest)

    def test_slices_are_contiguous_and_verbatim(self):
        names = [b"n%d.dat" % k for k in range(8)]
        names[2] = b"trailing.dat   "
        names[4] = b"long" * 25          # longer than a name is
        names[5] = b""                   # an empty entry, under a non-empty prefix
        raw = b"".join(n + b"\n" for n in names) + b"last-without-line-end.dat"
        root = make_workdir(self.tmp, [], series=[])
        write(os.path.join(root, "files.dat"), raw)
        result = shard(root, "split", "3")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(os.path.join(root, "shards/list")),
                         b"shards/1\nshards/2\nshards/3\n")
        slices = [read(os.path.join(root, f"shards/{k}/files.dat")) for k in (1, 2, 3)]
        self.assertEqual([s.count(b"\n") for s in slices], [3, 3, 3])
        self.assertEqual(b"".join(slices), raw + b"\n")

    def test_result_folders_of_names_with_folders(self):
        cases = [
            # output prefix, folders the working directory has, name, folders made in the shard
            (b"out/", ["out/Res_sub"], b"sub/x.dat", {"out/Res_sub"}),
            (b"out/", [], b"sub/x.dat", set()),  # the shard fails as the whole run would
            (b"out/run_", ["out/run_Res_sub/deeper"], b"sub/deeper/x.dat",
             {"out/Res_sub", "out/Res_sub/deeper"}),
            (b"out/", ["out/Res_a", "out/b"], b"a/../b/x.dat", {"out/Res_a", "out/b"}),
        ]
        for number, (prefix, folders, name, expected) in enumerate(cases):
            with self.subTest(prefix=prefix, name=name):
                root = os.path.join(self.tmp, str(number))
                config = MONTHLY_CONFIG.replace(b"\nout/\n", b"\n" + prefix + b"\n", 1)
                make_workdir(root, [name], config=config, series=[])
                for folder in folders:
                    os.makedirs(os.path.join(root, folder))
                result = shard(root, "split", "1")
                self.assertEqual(result.returncode, 0, result.stderr)
                made = {os.path.relpath(f, os.path.join(root, "shards/1"))
                        for f, _, _ in os.walk(os.path.join(root, "shards/1/out"))}
                self.assertEqual(made, {"out"} | expected)

    def test_program_options_are_recorded_in_every_shard(self):
        usage = b"usage: reduvav-shard split N [--refine] [-j N] [-q]"
        cases = [
            # split's arguments after N, exit status, the shards' options file or the message
            ([], 0, None),
            (["--refine"], 0, b"--refine\n"),
            (["--refine", "-j", "4", "--quiet", "--threads=2", "-j3", "-q"], 0,
             b"--refine\n-j\n4\n--quiet\n--threads=2\n-j3\n-q\n"),
            (["--frobnicate"], 2, b"'--frobnicate' is no option that is passed on"),
            (["data"], 2, b"'data' is no option"),  # a directory would move the run
            (["--", "--refine"], 2, b"'--' is no option"),
            (["-j"], 2, b"option -j needs a value N"),
            (["--threads=0"], 2, b"'0' is not a thread count from 1 to 1024"),
            (["-j1025"], 2, b"'1025' is not a thread count"),
            (["--threads", "²"], 2, b"is not a thread count"),
        ]
        for number, (args, status, expected) in enumerate(cases):
            with self.subTest(args=args):
                root = make_workdir(os.path.join(self.tmp, str(number)), [b"a.dat", b"b.dat"])
                result = shard(root, "split", "2", *args)
                self.assertEqual(result.returncode, status, result.stderr)
                if status != 0:
                    self.assertIn(expected, result.stderr)
                    self.assertIn(usage, result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(root, "shards")))
                    continue
                for k in (1, 2):
                    path = os.path.join(root, f"shards/{k}/options")
                    if expected is None:
                        self.assertFalse(os.path.exists(path))
                    else:
                        self.assertEqual(read(path), expected)

    def test_refusals(self):
        def no_config(root):
            os.remove(os.path.join(root, "config.dat"))

        def one_line_config(root):
            write(os.path.join(root, "config.dat"), b"data/\n")

        def no_list(root):
            os.remove(os.path.join(root, "files.dat"))

        def shards_exist(root):
            write(os.path.join(root, "shards/list"), b"earlier\n")

        def no_output_folder(root):
            os.rmdir(os.path.join(root, "out"))

        def names(*listed):
            return lambda root: write(os.path.join(root, "files.dat"),
                                      b"".join(n + b"\n" for n in listed))

        def empty_prefix(*listed):
            def change(root):
                write(os.path.join(root, "config.dat"), b"\n" + MONTHLY_CONFIG.split(b"\n", 1)[1])
                names(*listed)(root)
            return change

        def many_names(root):
            names(*[b"s%d.dat" % k for k in range(1001)])(root)

        def fifo(name):
            def change(root):
                os.remove(os.path.join(root, name))
                os.mkfifo(os.path.join(root, name))
            return change

        def dev_zero(name):
            def change(root):
                os.remove(os.path.join(root, name))
                os.symlink("/dev/zero", os.path.join(root, name))
            return change

        def endless_line(root):
            with open(os.path.join(root, "files.dat"), "wb") as f:
                f.truncate(5 << 20)  # five MiB of one line of zero bytes

        cases = [
            # what is wrong, change to a good working directory, split's arguments, message
            ("no count", None, [], b"usage: reduvav-shard split N"),
            ("count 0", None, ["0"], b"usage"),
            ("count not a number", None, ["four"], b"usage"),
            ("signed count", None, ["+2"], b"usage"),
            ("two counts", None, ["2", "2"], b"usage"),
            ("more shards than names", None, ["4"], b"files.dat has 3 names: split into at most 3"),
            ("no config.dat", no_config, ["2"], b"config.dat does not exist"),
            ("config.dat of one line", one_line_config, ["2"], b"no line 2"),
            ("no files.dat", no_list, ["2"], b"files.dat does not exist"),
            ("shards already there", shards_exist, ["2"], b"shards already exists"),
            ("no output folder", no_output_folder, ["2"], b"the output folder out (line 2 of config.dat) does not exist"),
            ("absolute name, empty prefix", empty_prefix(b"a.dat", b"/srv/b.dat"), ["2"],
             b"files.dat line 2 ('/srv/b.dat'): an absolute name"),
            ("empty name, empty prefix", empty_prefix(b"a.dat", b""), ["2"],
             b"files.dat line 2 (''): an empty name"),
            ("result outside the output", names(b"a.dat", b"a/../../x.dat"), ["2"],
             b"outside the output folder"),
            ("config.dat a FIFO", fifo("config.dat"), ["2"],
             b"the configuration config.dat is a FIFO, not a file of a run"),
            ("files.dat a FIFO", fifo("files.dat"), ["2"],
             b"the file list files.dat is a FIFO, not a file of a run"),
            ("config.dat on /dev/zero", dev_zero("config.dat"), ["2"],
             b"the configuration config.dat is a device"),
            ("a line longer than a run reads", endless_line, ["2"],
             b"the file list files.dat has a line 1 longer than 4 MiB"),
            ("more than a run reads", many_names, ["1"],
             b"files.dat has 1001 names and a shard may hold at most 1000: split into at "
             b"least 2 shards"),
        ]
        for number, (what, change, args, message) in enumerate(cases):
            with self.subTest(what):
                root = make_workdir(os.path.join(self.tmp, str(number)),
                                    [b"a.dat", b"b.dat", b"c.dat"])
                if change:
                    change(root)
                before = tree(root)
                result = shard(root, "split", *args)
                self.assertEqual(result.returncode, 2 if message.startswith(b"usage") else 1)
                self.assertIn(message, result.stderr)
                self.assertEqual(tree(root), before)

        root = make_workdir(os.path.join(self.tmp, "enough"), [], series=[])
        many_names(root)
        self.assertEqual(shard(root, "split", "2").returncode, 0)

    def test_count_words_agree_with_their_numbers(self):
        root = make_workdir(os.path.join(self.tmp, "one"), [b"a.dat"])
        result = shard(root, "split", "2")
        self.assertIn(b"files.dat has 1 name: split into at most 1 shard\n", result.stderr)
        result = shard(root, "split", "1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"reduvav-shard: 1 shard of 1 name in shards/"), result.stdout)
        self.assertEqual(shard(root, "run", "shards/1").returncode, 0)
        result = shard(root, "merge")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(result.stdout.startswith(b"reduvav-shard: merged 1 shard, 1 series treated"), result.stdout)


class RunTest(Scratch):
    def setUp(self):
        super().setUp()
        self.root = make_workdir(self.tmp, [b"a.dat", b"b.dat"])
        self.assertEqual(shard(self.root, "split", "1").returncode, 0)
        self.dir = os.path.join(self.root, "shards/1")

    def test_status_is_the_program_exit_status(self):
        result = shard(self.root, "run", "shards/1")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(os.path.join(self.dir, "status")), b"0\n")
        shutil.rmtree(os.path.join(self.dir, "out"))  # the statistics table cannot be made
        result = shard(self.root, "run", "shards/1")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(read(os.path.join(self.dir, "status")), b"2\n")

    def test_quiet_is_passed_on(self):
        os.remove(os.path.join(self.dir, "..", "..", "data", "b.dat"))
        loud = shard(self.root, "run", "shards/1")
        self.assertEqual(loud.returncode, 0, loud.stderr)
        self.assertIn(b" Processing a.dat\n", loud.stdout)
        for flag in ("-q", "--quiet"):
            quiet = shard(self.root, "run", "shards/1", flag)
            self.assertEqual(quiet.returncode, 0, quiet.stderr)
            self.assertEqual(quiet.stdout, b" Cannot find file b.dat. Skipping\n")
            self.assertEqual(read(os.path.join(self.dir, "status")), b"0\n")

    def test_a_run_that_cannot_start_leaves_nothing_of_an_earlier_run(self):
        self.assertEqual(shard(self.root, "run", "shards/1").returncode, 0)
        env = dict(os.environ, REDUVAV=os.path.join(self.tmp, "no-such-program"))
        result = shard(self.root, "run", "shards/1", env=env)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"cannot start", result.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["config.dat", "files.dat", "out"])
        self.assertEqual(os.listdir(os.path.join(self.dir, "out")), [])

    def test_program_options_reach_the_program(self):
        stand_in = os.path.join(self.tmp, "recording-reduvav")
        write(stand_in, b'#!/bin/sh\nprintf "%s\\n" "$@" > arguments\n')
        os.chmod(stand_in, 0o755)
        env = dict(os.environ, REDUVAV=stand_in)
        shutil.rmtree(os.path.join(self.root, "shards"))
        self.assertEqual(shard(self.root, "split", "1", "--refine", "-q").returncode, 0)
        cases = [
            # run's arguments after DIR, the program's arguments
            ([], b"--refine\n-q\n"),
            (["-j", "3"], b"--refine\n-q\n-j\n3\n"),
            (["--threads=2", "--quiet"], b"--refine\n-q\n--threads=2\n--quiet\n"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = shard(self.root, "run", "shards/1", *args, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read(os.path.join(self.dir, "arguments")), expected)

        write(os.path.join(self.dir, "options"), b"--refine\nsomewhere/else\n")
        result = shard(self.root, "run", "shards/1", env=env)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"holds something else than options split records", result.stderr)

    def test_refusals(self):
        cases = [
            ([], b"usage: reduvav-shard run DIR"),
            (["shards/1", "--refine"], b"--refine changes the results: give it to split"),
            (["shards/1", "-j", "0"], b"'0' is not a thread count"),
            (["shards/1", "other"], b"'other' is no option"),
            (["-j", "2", "shards/1"], b"usage: reduvav-shard run DIR"),
            (["shards"], b"shards is not a shard directory: it has no config.dat"),
            (["shards/9"], b"shards/9 is not a shard directory"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = shard(self.root, "run", *args)
                self.assertEqual(result.returncode, 1 if b"shard directory" in message else 2)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.dir, "status")))

    def test_a_signal_is_passed_on_and_the_ending_recorded(self):
        started = os.path.join(self.tmp, "started")
        stand_in = os.path.join(self.tmp, "slow-reduvav")
        write(stand_in, b'#!/bin/sh\necho $$ > "%s"\nexec sleep 120\n' % started.encode())
        os.chmod(stand_in, 0o755)
        env = dict(os.environ, REDUVAV=stand_in)
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sig.name):
                if os.path.exists(started):
                    os.remove(started)
                wrapper = subprocess.Popen([SHARD, "run", "shards/1"], cwd=self.root, env=env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                self.addCleanup(lambda w=wrapper: w.poll() is None and w.kill())
                for _ in range(300):
                    if os.path.exists(started) and read(started).endswith(b"\n"):
                        break
                    time.sleep(0.05)
                program = int(read(started))
                self.addCleanup(kill_if_alive, program)
                wrapper.send_signal(sig)
                self.assertEqual(wrapper.wait(timeout=30), -sig)
                self.assertEqual(read(os.path.join(self.dir, "status")), b"%d\n" % -sig)
                with self.assertRaises(ProcessLookupError, msg="the program was left running"):
                    os.kill(program, 0)


class ShardedRunTest(Scratch):
    """One batch run whole and run in four shards through GNU parallel."""

    def test_merged_outputs_equal_the_single_run(self):
        normal = [b"s%02d.dat" % k for k in range(30)]
        names = (normal[:3] + [b"missing.dat", b"sub/deep.dat", b"short.dat"] + normal[3:20]
                 + [b"heading.dat", b"s05.dat   ", b"left/x.dat"] + normal[20:]
                 + [b"s01.dat", b"right/x.dat"])
        self.assertEqual(len(names), 38)
        single = make_workdir(os.path.join(self.tmp, "single"), names,
                              series=[n for n in names if n != b"missing.dat"])
        write(os.path.join(single, "data/short.dat"),
              b"".join(monthly_series(1).splitlines(keepends=True)[:6]))
        write(os.path.join(single, "data/heading.dat"),
              b"Year Month Value\n" + monthly_series(7) + b"\n2004 1 1.0\n")
        os.makedirs(os.path.join(single, "out/Res_sub"))
        # Two names whose results meet in one file, through a linked result
        # folder: the later one's result stays, as of a name listed twice.
        os.makedirs(os.path.join(single, "out/Res_left"))
        os.symlink("Res_left", os.path.join(single, "out/Res_right"))
        # An earlier run's files: the run writes its own anew, leaves the others.
        write(os.path.join(single, "out/Statistics.csv"), b"earlier\n")
        write(os.path.join(single, "out/Res_s00.dat"), b"earlier\n")
        write(os.path.join(single, "out/Res_gone.dat"), b"earlier\n")
        write(os.path.join(single, "Protocol.txt"), b"earlier\n")
        sharded = os.path.join(self.tmp, "sharded")
        shutil.copytree(single, sharded, symlinks=True)

        whole = subprocess.run([PROGRAM], cwd=single, capture_output=True, timeout=300)
        self.assertEqual(whole.returncode, 0, whole.stderr)

        result = shard(sharded, "split", "4")
        self.assertEqual(result.returncode, 0, result.stderr)
        slices = [read(os.path.join(sharded, f"shards/{k}/files.dat")) for k in (1, 2, 3, 4)]
        # The name listed twice and the two results of one file lie in different shards.
        self.assertIn(b"s01.dat\n", slices[0])
        self.assertIn(b"s01.dat\n", slices[3])
        self.assertIn(b"left/x.dat\n", slices[2])
        self.assertIn(b"right/x.dat\n", slices[3])
        env = dict(os.environ, PATH=os.path.dirname(SHARD) + os.pathsep + os.environ["PATH"])
        ran = subprocess.run(
            ["parallel", "--will-cite", "--sshlogin", "4/:", "reduvav-shard", "run", "{}",
             "::::", "shards/list"], cwd=sharded, env=env, capture_output=True, timeout=300)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        result = shard(sharded, "merge")
        self.assertEqual(result.returncode, 0, result.stderr)

        expected = outputs(single)
        self.assertEqual(len(expected["out/Statistics.csv"].splitlines()), 1 + 36)
        self.assertIn(b"File not found: missing.dat. Skipping", expected["Protocol.txt"])
        self.assertIn(b"Too few valid points in: short.dat. Skipping", expected["Protocol.txt"])
        self.assertIn(b"Invalid format. Line    1 skipped", expected["Protocol.txt"])
        self.assertIn("out/Res_sub/deep.dat", expected)
        self.assertIn(b"\nright/x.dat,", expected["out/Statistics.csv"])
        merged = outputs(sharded)
        self.assertEqual(sorted(merged), sorted(expected))
        for path in expected:
            self.assertEqual(merged[path], expected[path], path)


    def test_hosts_through_ssh(self):
        """The README's two ways of running shards on other hosts, with a stand-in
        for ssh that runs each "host" in a home folder of its own."""
        if shutil.which("rsync") is None:
            self.skipTest("rsync is not installed (Debian package rsync)")
        fake_ssh = os.path.join(self.tmp, "ssh")
        write(fake_ssh, b"""#!/bin/bash
while [[ "$1" == -* ]]; do case "$1" in -o|-l|-p|-i|-S) shift 2;; *) shift;; esac; done
host=$1; shift; [ "$1" = -- ] && shift
# A login on a host sets HOME and SHELL; parallel's remote side needs SHELL.
export HOME="${0%/*}/home-$host" SHELL=/bin/bash; mkdir -p "$HOME"; cd "$HOME" || exit 255
exec bash -c "$*"
""")
        os.chmod(fake_ssh, 0o755)
        names = [b"s%d.dat" % k for k in range(6)] + [b"missing.dat", b"s2.dat"]
        single = make_workdir(os.path.join(self.tmp, "single"), names, series=names[:6])
        whole = subprocess.run([PROGRAM], cwd=single, capture_output=True, timeout=300)
        self.assertEqual(whole.returncode, 0, whole.stderr)
        env = dict(os.environ, PATH=os.path.dirname(SHARD) + os.pathsep + os.environ["PATH"])
        ways = {
            "shared folder": lambda workdir: ["--workdir", workdir],
            "copied in and back": lambda workdir: [
                "--workdir", "reduvav-work", "--basefile", "data",
                "--transferfile", "{}", "--return", "{}"],
        }
        for way, options in ways.items():
            with self.subTest(way):
                sharded = make_workdir(os.path.join(self.tmp, way), names, series=names[:6])
                self.assertEqual(shard(sharded, "split", "4").returncode, 0)
                ran = subprocess.run(
                    ["parallel", "--will-cite", "--ssh", fake_ssh, "--sshlogin", "2/one,2/two",
                     *options(sharded), "reduvav-shard", "run", "{}", "::::", "shards/list"],
                    cwd=sharded, env=env, capture_output=True, timeout=300)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                result = shard(sharded, "merge")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(outputs(sharded), outputs(single))
                if way == "copied in and back":
                    for k in (1, 2, 3, 4):
                        self.assertTrue(any(os.path.exists(os.path.join(
                            self.tmp, host, f"reduvav-work/shards/{k}/Protocol.txt"))
                            for host in ("home-one", "home-two")), f"shard {k} ran where?")


class MergeTest(Scratch):
    def test_names_as_quoted_fields(self):
        """A statistics row may hold its name as one quoted CSV field; merge
        reads it and keeps the row as it is."""
        names = [b"plain.dat", b"a,b.dat", b'q"x.dat', b"c\rr.dat", b'"quoted".dat']
        root = make_workdir(self.tmp, names)
        self.assertEqual(shard(root, "split", "2").returncode, 0)
        rows = []
        for k in (1, 2):
            self.assertEqual(shard(root, "run", f"shards/{k}").returncode, 0)
            path = os.path.join(root, f"shards/{k}/out/Statistics.csv")
            table = read(path).split(b"\n")
            header = table[0] + b"\n"
            for n, row in enumerate(table[1:-1], 1):
                quoted = {name: b'"' + name.replace(b'"', b'""') + b'"' for name in names}
                name = next(name for name in names
                            if row.startswith(name + b",") or row.startswith(quoted[name] + b","))
                if any(c in name for c in (b",", b'"', b"\r")) and not row.startswith(b'"'):
                    table[n] = quoted[name] + row[len(name):]
                rows.append(table[n] + b"\n")
            write(path, b"\n".join(table))
        self.assertEqual(len(rows), len(names))
        self.assertIn(b'"q""x.dat",', b"".join(rows))
        result = shard(root, "merge")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read(os.path.join(root, "out/Statistics.csv")), header + b"".join(rows))
        for name in names:
            self.assertTrue(os.path.isfile(os.path.join(os.fsencode(root), b"out/Res_" + name)), name)

        # A quoted field of another name is no row of this one.
        path = os.path.join(root, "shards/1/out/Statistics.csv")
        write(path, read(path).replace(b'"a,b.dat",', b'"a,c.dat",'))
        result = shard(root, "merge")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"rows in Statistics.csv for", result.stderr)


class RefinedMergeTest(Scratch):
    def test_refined_shards_merge_as_one_refined_run(self):
        names = [b"s%d.dat" % k for k in range(7)] + [b"missing.dat", b"a,b.dat", b"s2.dat"]
        series = [n for n in names if n != b"missing.dat"]
        single = make_workdir(os.path.join(self.tmp, "single"), names, series=series)
        write(os.path.join(single, "out/Fit.csv"), b"earlier\n")
        # Months without a value have rows of fewer fields in the result file.
        gaps = monthly_series(3).splitlines(keepends=True)
        write(os.path.join(single, "data/s3.dat"), b"".join(gaps[:5] + gaps[7:]))
        sharded = os.path.join(self.tmp, "sharded")
        shutil.copytree(single, sharded)
        whole = subprocess.run([PROGRAM, "--refine"], cwd=single, capture_output=True, timeout=300)
        self.assertEqual(whole.returncode, 0, whole.stderr)

        self.assertEqual(shard(sharded, "split", "3", "--refine").returncode, 0)
        for k in (1, 2, 3):
            result = shard(sharded, "run", f"shards/{k}", "-j", "2")
            self.assertEqual(result.returncode, 0, result.stderr)
        result = shard(sharded, "merge")
        self.assertEqual(result.returncode, 0, result.stderr)

        expected = outputs(single)
        self.assertIn(b'\n"a,b.dat",1,a0,', expected["out/Coefficients.csv"])
        self.assertEqual(len(expected["out/Fit.csv"].splitlines()), 1 + 9)
        merged = outputs(sharded)
        self.assertEqual(sorted(merged), sorted(expected))
        for path in expected:
            self.assertEqual(merged[path], expected[path], path)

    def test_refusals(self):
        """A refined shard whose tables are not whole, or a plain one among
        refined ones, is refused like any other."""
        names = [b"s%d.dat" % k for k in range(4)]
        template = make_workdir(os.path.join(self.tmp, "template"), names)
        self.assertEqual(shard(template, "split", "2", "--refine").returncode, 0)
        for k in (1, 2):
            self.assertEqual(shard(template, "run", f"shards/{k}").returncode, 0)

        def plain_shard(root):
            os.remove(os.path.join(root, "shards/2/options"))
            self.assertEqual(shard(root, "run", "shards/2").returncode, 0)

        cases = [
            ("Fit.csv lost", lambda root: os.remove(os.path.join(root, "shards/2/out/Fit.csv")),
             b"shard 2 (shards/2) lacks out/Fit.csv"),
            ("Fit.csv cut short", rewrite("shards/2/out/Fit.csv", lambda d: d[:-20]),
             b"shard 2 (shards/2) has a damaged out/Fit.csv: line 3 ends without a line end"),
            ("Fit.csv rows glued", rewrite("shards/2/out/Fit.csv", lambda d: d.replace(b"\ns3", b"s3")),
             b"has a damaged out/Fit.csv: line 2 has 17 fields where the header has 9"),
            ("Fit.csv row of another series",
             rewrite("shards/2/out/Fit.csv", lambda d: d.replace(b"\ns3", b"\ns9")),
             b"shard 2 (shards/2) has 2 rows in Fit.csv for 2 series treated"),
            ("Coefficients.csv cut at a line end",
             rewrite("shards/1/out/Coefficients.csv", lambda d: d[:d.index(b"\ns1.dat,") + 1]),
             b"shard 1 (shards/1) has 5 rows in out/Coefficients.csv, which is not the same count "
             b"for each of the 2 series treated"),
            ("Coefficients.csv row of another series",
             rewrite("shards/1/out/Coefficients.csv", lambda d: d.replace(b"\ns1.dat,", b"\ns7.dat,", 1)),
             b"has a row 7 in out/Coefficients.csv that is not the next coefficient"),
            ("options of one shard changed", plain_shard,
             b"shard 2 (shards/2) has other program options than shard 1 (shards/1): split again"),
        ]
        expect_merge_refusals(self, template, cases)

        result = shard(template, "merge")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.exists(os.path.join(template, "out/Coefficients.csv")))


class MergeRefusalTest(Scratch):
    """A shard that did not finish makes merge refuse, naming it, and leave
    the outputs as they were."""

    def test_refusals(self):
        names = [b"s%d.dat" % k for k in range(8)]
        template = make_workdir(os.path.join(self.tmp, "template"), names)
        self.assertEqual(shard(template, "split", "4").returncode, 0)
        for k in (1, 2, 3, 4):
            self.assertEqual(shard(template, "run", f"shards/{k}").returncode, 0)
        write(os.path.join(template, "out/Statistics.csv"), b"earlier\n")
        write(os.path.join(template, "out/Res_s5.dat"), b"earlier\n")
        write(os.path.join(template, "Protocol.txt"), b"earlier\n")

        def failed_run(root):
            shutil.rmtree(os.path.join(root, "shards/3/out"))
            self.assertEqual(shard(root, "run", "shards/3").returncode, 2)

        def remove(path):
            return lambda root: (shutil.rmtree if os.path.isdir(os.path.join(root, path))
                                 else os.remove)(os.path.join(root, path))

        def replace(path, data):
            return lambda root: write(os.path.join(root, path), data)

        def cut_protocol(root):
            path = os.path.join(root, "shards/3/Protocol.txt")
            write(path, read(path).rsplit(b"Done\n", 1)[0])

        def extra_row(root):
            path = os.path.join(root, "shards/3/out/Statistics.csv")
            write(path, read(path) + read(path).splitlines(keepends=True)[-1])

        def edit_list(root):
            path = os.path.join(root, "files.dat")
            write(path, read(path).replace(b"s5.dat", b"s9.dat"))

        def edit_config(root):
            path = os.path.join(root, "config.dat")
            write(path, read(path).replace(b"0.0 0.2", b"0.0 0.3"))

        def foreign_series(root):
            # A shard that reports a name outside its slice, whose result path
            # climbs out of the working directory.
            name = b"sub/../../../../config.dat"
            os.makedirs(os.path.join(root, "shards/3/out/Res_sub"))
            os.makedirs(os.path.join(root, "out/Res_sub"))
            path = os.path.join(root, "shards/3/Protocol.txt")
            write(path, read(path).replace(b"Done\n", b"Processing file %s\nFile %s successfully "
                                           b"processed\nDone\n" % (name, name)))
            path = os.path.join(root, "shards/3/out/Statistics.csv")
            last = read(path).splitlines(keepends=True)[-1]
            write(path, read(path) + name + last[last.index(b","):])

        def special(path, make):
            def change(root):
                os.remove(os.path.join(root, path))
                make(os.path.join(root, path))
            return change

        def huge(path, size):
            def change(root):
                with open(os.path.join(root, path), "r+b") as f:
                    f.truncate(size)
            return change

        def long_protocol_line(root):
            path = os.path.join(root, "shards/3/Protocol.txt")
            write(path, read(path).replace(b"Done\n", b"x" * (2 << 20) + b"\nDone\n"))

        def result_rows(keep):
            return rewrite("shards/3/out/Res_s5.dat", lambda d: b"".join(keep(d.splitlines(True))))

        def result_is_a_folder(root):
            os.remove(os.path.join(root, "out/Res_s5.dat"))
            os.makedirs(os.path.join(root, "out/Res_s5.dat"))

        cases = [
            # what went wrong, how, what merge says
            ("the program failed", failed_run,
             b"shard 3 (shards/3) failed: the program ended with exit status 2"),
            ("never ran", remove("shards/3/status"),
             b"shard 3 (shards/3) has not run to its end (no status file): run it with "
             b"`reduvav-shard run shards/3`"),
            ("killed", replace("shards/3/status", b"-9\n"),
             b"shard 3 (shards/3) failed: the program was ended by signal 9"),
            ("status unreadable", replace("shards/3/status", b"fine\n"),
             b"shard 3 (shards/3) has an unreadable status file"),
            ("shard never came back", remove("shards/3"), b"shard 3 (shards/3) does not exist"),
            ("result file lost", remove("shards/3/out/Res_s5.dat"),
             b"shard 3 (shards/3) lacks the result file out/Res_s5.dat"),
            ("statistics lost", remove("shards/3/out/Statistics.csv"),
             b"shard 3 (shards/3) lacks out/Statistics.csv"),
            ("protocol lost", remove("shards/3/Protocol.txt"),
             b"shard 3 (shards/3) lacks Protocol.txt"),
            ("protocol without Done", cut_protocol,
             b"shard 3 (shards/3) has a Protocol.txt that is not one of a complete run"),
            ("statistics row too many", extra_row,
             b"shard 3 (shards/3) has 3 rows in Statistics.csv for 2 series treated"),
            ("list changed after split", edit_list,
             b"shard 3 (shards/3) has a files.dat other than its slice"),
            ("settings changed after split", edit_config,
             b"shard 1 (shards/1) has a config.dat other than"),
            ("not split", remove("shards"), b"there is no shards/list here"),
            ("a series outside the slice", foreign_series,
             b"shard 3 (shards/3) reports the series 'sub/../../../../config.dat', which is not "
             b"in its slice of files.dat"),
            ("statistics lost their last 20 bytes", rewrite("shards/3/out/Statistics.csv", lambda d: d[:-20]),
             b"shard 3 (shards/3) has a damaged out/Statistics.csv: line 3 ends without a line "
             b"end"),
            ("statistics rows glued", rewrite("shards/3/out/Statistics.csv",
                                          lambda d: d.replace(b"\ns5.dat,", b"s5.dat,")),
             b"has a damaged out/Statistics.csv: line 2 has 15 fields where the header has 8"),
            ("result file cut to 30 of 48 rows", result_rows(lambda lines: lines[:3 + 30]),
             b"shard 3 (shards/3) has a damaged result file out/Res_s5.dat: line 33 ends before "
             b"the end of its last year"),
            ("result file cut mid-row", rewrite("shards/3/out/Res_s5.dat", lambda d: d[:-7]),
             b"out/Res_s5.dat: line 51 ends without a line end"),
            ("result file without a month", result_rows(lambda lines: lines[:20] + lines[21:]),
             b"out/Res_s5.dat: line 21 is not the next step of the period"),
            ("result row cut mid-field", result_rows(
                lambda lines: lines[:10] + [lines[10][:lines[10].rindex(b",")] + b"\n"] + lines[11:]),
             b"out/Res_s5.dat: line 11 has 6 fields where the step header has 7"),
            ("result file on /dev/zero", special("shards/3/out/Res_s5.dat",
                                                 lambda p: os.symlink("/dev/zero", p)),
             b"has out/Res_s5.dat, which is a device, not a file of a run"),
            ("protocol a FIFO", special("shards/3/Protocol.txt", os.mkfifo),
             b"shard 3 (shards/3) has Protocol.txt, which is a FIFO, not a file of a run"),
            ("statistics a FIFO", special("shards/3/out/Statistics.csv", os.mkfifo),
             b"has out/Statistics.csv, which is a FIFO"),
            ("status a FIFO", special("shards/3/status", os.mkfifo),
             b"has status, which is a FIFO"),
            ("statistics larger than a run writes", huge("shards/3/out/Statistics.csv", 9 << 20),
             b"has out/Statistics.csv, which is larger than 8 MiB"),
            ("protocol line longer than a run writes", long_protocol_line,
             b"has Protocol.txt, which has a line 8 longer than 1 MiB"),
            ("shard list a FIFO", special("shards/list", os.mkfifo),
             b"the shard list shards/list is a FIFO"),
            ("a result path is a folder", result_is_a_folder,
             b"out/Res_s5.dat is a folder; nothing was merged"),
        ]
        expect_merge_refusals(self, template, cases)

        # The same shards unbroken do merge.
        result = shard(template, "merge")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(read(os.path.join(template, "Protocol.txt")).endswith(b"Done\n"))


if __name__ == "__main__":
    if "ShardedRunTest" in sys.argv and shutil.which("parallel") is None:
        print("GNU parallel is not installed (Debian package parallel): skipped")
        sys.exit(77)
    unittest.main()
