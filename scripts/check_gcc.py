#!/usr/bin/env python3
"""Checks that the project's sources also compile with g++ (Debian's default compiler).

The test builds use clang; code that only clang accepts (an overload g++ finds ambiguous, a name a
header brings in by chance) would stop a build with g++ and nobody would see it. This runs
`g++ -fsyntax-only` over every C++ source of a configured build, with the build's own flags (its
compile_commands.json): the include folders, definitions, language level and warnings (warnings stay
errors where the build made them so). The flags only clang knows are left out (the sanitizers, its
precompiled headers). The headers clang's precompiled headers stand for are precompiled once more for
g++ (in a scratch folder under BUILD, removed when the check ends: they take hundreds of megabytes),
so each source reads them as the build does instead of parsing them again.
Generated sources inside the build folder are left out, and a source built twice is checked once.

  scripts/check_gcc.py [BUILD]   BUILD: a configured build folder (default build/debug); prints each
                                 source g++ refuses with its messages, exits 1 when there is one
"""
import concurrent.futures
import hashlib
import json
import os
import pathlib
import resource
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
COMPILER = os.environ.get("LW_GCC", "g++")
# One compiler run: far above what the largest source takes on a busy machine, so a hung one ends.
RUN_DEADLINE_SECONDS = 600
# Clang's own flags (the argument of "-o" with it), and the debug information a check does not need.
DROPPED_WITH_ARGUMENT = {"-o"}
DROPPED = {"-c", "-g", "-Winvalid-pch", "-fpch-instantiate-templates"}
DROPPED_PREFIXES = ("-fsanitize", "-fno-sanitize")


def gcc_flags(command, source):
    """The flags of the clang++ command line `command` of `source` that g++ takes, and the header its
    precompiled header stands for (None without one). The source itself is not among the flags."""
    words = shlex.split(command)[1:]
    flags, header = [], None
    i = 0
    while i < len(words):
        word = words[i]
        if word == "-Xclang":
            # "-Xclang -include -Xclang FILE": the header the precompiled one stands for;
            # "-Xclang -include-pch -Xclang FILE.pch" goes.
            inner = words[i + 1] if i + 1 < len(words) else ""
            if inner == "-include" and i + 3 < len(words):
                header = words[i + 3]
            i += 4 if inner in ("-include", "-include-pch") else 2
            continue
        if word in DROPPED_WITH_ARGUMENT:
            i += 2
            continue
        if word != source and word not in DROPPED and not word.startswith(DROPPED_PREFIXES):
            flags.append(word)
        i += 1
    return flags, header


def run(arguments, directory):
    """None when the compiler accepts; else its messages."""
    try:
        done = subprocess.run([COMPILER] + arguments, cwd=directory, capture_output=True, text=True,
                              timeout=RUN_DEADLINE_SECONDS)
    except subprocess.TimeoutExpired:
        return f"no answer from {COMPILER} within {RUN_DEADLINE_SECONDS} s\n"
    except OSError as e:
        return f"cannot run {COMPILER}: {e}\n"
    return (done.stdout + done.stderr) if done.returncode != 0 else None


class Check:
    def __init__(self, source, directory, flags, header):
        self.source, self.directory, self.flags, self.header = source, directory, flags, header


def read_checks(build):
    path = build / "compile_commands.json"
    try:
        entries = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        sys.exit(f"check_gcc: cannot read {path}: {e} (configure the build first)")
    checks, seen = [], set()
    for entry in entries:
        source = pathlib.Path(entry["file"])
        # A source built into two programs (with another definition) is checked once.
        if build in source.parents or "-emit-pch" in entry["command"] or source in seen:
            continue
        seen.add(source)
        flags, header = gcc_flags(entry["command"], entry["file"])
        checks.append(Check(source, entry["directory"], flags, header))
    return checks


def precompile(scratch, checks, pool):
    """Makes in `scratch` a g++ precompiled header for each header clang's stand for, shared by the
    sources whose flags read it alike, and points each check at it. A header g++ cannot precompile is
    included as text (the check of a source then says what is wrong with it)."""
    groups = {}
    for c in checks:
        if c.header is None:
            continue
        text = pathlib.Path(c.header).read_text(encoding="utf-8")
        # Names and folders do not change what a header of standard and test-framework headers holds.
        same = [f for f in c.flags if not f.startswith(("-D", "-I"))]
        key = hashlib.sha256("\0".join([text] + same).encode()).hexdigest()[:16]
        groups.setdefault(key, (text, c.flags, c.directory, []))[3].append(c)
    jobs = []
    for key, (text, flags, directory, members) in groups.items():
        header = scratch / f"{key}.h"
        # Clang's pragma marks the header a system header for clang only; g++ would warn of it.
        header.write_text(text.replace("#pragma clang system_header", ""), encoding="utf-8")
        for c in members:
            c.header = str(header)
        gch = pathlib.Path(str(header) + ".gch")
        jobs.append(pool.submit(run, flags + ["-x", "c++-header", str(header), "-o", str(gch)], directory))
    for job in jobs:
        messages = job.result()
        if messages is not None:
            print(f"check_gcc: a precompiled header could not be made (its text is read instead):\n{messages}",
                  end="")


def check(c):
    arguments = ["-fsyntax-only"] + c.flags + (["-include", c.header] if c.header else []) + [str(c.source)]
    return c.source, run(arguments, c.directory)


def main():
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build/debug").resolve()
    checks = read_checks(build)
    if not checks:
        sys.exit(f"check_gcc: {build}/compile_commands.json names no source")
    start = time.monotonic()
    refused = []
    # What an earlier version of this check kept in the build folder.
    shutil.rmtree(build / "gcc-check", ignore_errors=True)
    with tempfile.TemporaryDirectory(prefix="gcc-check-", dir=build) as scratch, \
            concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        precompile(pathlib.Path(scratch), checks, pool)
        for source, messages in pool.map(check, checks):
            if messages is not None:
                refused.append(source)
                print(f"check_gcc: {COMPILER} refuses {source.relative_to(ROOT)}:\n{messages}", end="")
    seconds = time.monotonic() - start
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    print(f"check_gcc: {len(checks) - len(refused)} of {len(checks)} sources compile with {COMPILER} "
          f"({seconds:.0f} s, {used.ru_utime + used.ru_stime:.0f} s of processor time)")
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main())
