#!/usr/bin/python3
"""clang-tidy 14 over our C++ with the top-level .clang-tidy, in parallel; fails on any finding.

usage: clang_tidy.py SOURCE_DIR BUILD_DIR [FILE...]

Checks every tracked .cpp that BUILD_DIR/compile_commands.json compiles, except the tests, or
only the FILEs given (tests too: `clang_tidy.py . build tests/proxy_vorn/*.cpp`). Our C++ headers
(.hpp) are checked through the sources that include them, each finding printed once; Qt, Boost,
the moc and resource code in the build folder and the plug-in ABI's C header are not. The build
must have run: sources include generated headers.

The tests are left out of the full run: they hold nearly half the time (GoogleTest and Qt Test
on top of everything else) and little of what these checks are for, performance and modern
spellings in code whose speed does not matter.

LUMORA_LINT_JOBS sets how many clang-tidy processes run at once (default: every processor this
process may use).
"""
import concurrent.futures
import itertools
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

CLANG_TIDY = "clang-tidy-14"
# Sources checked as one translation unit (see batches()).
BATCH = 8
# g++ options clang does not know, taken out of each command (clang's C++20 mode has coroutines
# without an option).
GCC_ONLY = {"-fcoroutines", "-fno-fat-lto-objects", "-fconcepts-diagnostics-depth"}
DIAGNOSTIC = re.compile(r"^(?P<path>/[^:]+):(?P<line>\d+):(?P<column>\d+): "
                        r"(?P<level>warning|error): (?P<message>.*?)(?: \[(?P<check>[^\]]+)\])?$")
COMPILE_ERROR = "clang-diagnostic-error"
# A unity build compiles a batch of a target's sources as one file of #include lines; each of
# those sources is checked on its own, with the batch's command.
UNITY_FILE = re.compile(r"/CMakeFiles/[^/]+\.dir/Unity/unity_\d+_cxx\.cxx$")
UNITY_INCLUDE = re.compile(r'^#include "(?P<path>[^"]+)"$', re.MULTILINE)


def git_files(source, *patterns):
    listed = subprocess.run(["git", "-C", str(source), "ls-files", "-z", "--", *patterns],
                            check=True, capture_output=True).stdout.decode()
    return [path for path in listed.split("\0") if path]


def header_filter(source):
    """Our C++ files in the tree's own top-level folders (not the build's): the headers, and the
    sources a batch's unit includes, whose findings would otherwise be dropped."""
    folders = sorted({path.split("/")[0] for path in git_files(source, "*.hpp", "*.cpp") if "/" in path})
    return "^" + re.escape(str(source)) + "/(" + "|".join(map(re.escape, folders)) + r")/.*\.(hpp|cpp)$"


def compile_commands(build, wanted):
    """{source: (directory, clang arguments without the compiler, source and output)}, the
    sources of a unity build's batches included."""
    commands = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        sources = [path]
        if UNITY_FILE.search(path):
            sources = [os.path.normpath(match["path"]) for match in UNITY_INCLUDE.finditer(Path(path).read_text())]
        sources = [source for source in sources if source in wanted]
        if not sources:
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        kept, skip = [], False
        for argument in arguments[1:]:
            if skip:
                skip = False
            elif argument in ("-o", "-MT", "-MF"):
                skip = True
            elif argument not in ("-c", "-MD", entry["file"], path) and argument.split("=")[0] not in GCC_ONLY:
                kept.append(argument)
        for source in sources:
            commands[source] = (entry["directory"], tuple(kept))
    return commands


def batches(commands, size):
    """Sources compiled with the same command, in batches of at most `size`. A batch is checked
    as one translation unit that includes its sources, so the Qt, Boost and nlohmann headers they
    share are parsed and walked once per batch rather than once per source: three to seven times
    less work, for the same findings."""
    groups = {}
    for path, command in sorted(commands.items()):
        groups.setdefault(command, []).append(path)
    for command, paths in groups.items():
        count = -(-len(paths) // size)
        for i in range(count):
            yield command, paths[i * len(paths) // count:(i + 1) * len(paths) // count]


def findings(output):
    """[(key, text)] per diagnostic: its line and the notes and source lines after it."""
    found, current = [], None
    for line in output.splitlines():
        match = DIAGNOSTIC.match(line)
        if match and (match["level"] == "error" or match["check"]):
            key = (os.path.normpath(match["path"]), int(match["line"]), int(match["column"]),
                   match["check"] or COMPILE_ERROR)
            current = [line]
            found.append((key, current))
        elif current is not None:
            current.append(line)
    return [(key, "\n".join(text)) for key, text in found]


class Runner:
    def __init__(self, source, work):
        self.source, self.work, self.filter = source, work, header_filter(source)
        self.numbers = itertools.count(1)

    def tidy(self, command, paths):
        """Checks the sources as one unit: [(paths, findings, result, seconds)]. Sources that do
        not compile together (two files define the same internal name, so the errors name them)
        are checked apart from the rest."""
        directory, arguments = command
        unit = paths[0]
        if len(paths) > 1:
            unit = str(self.work / f"batch_{next(self.numbers)}.cpp")
            Path(unit).write_text("".join(f'#include "{path}"\n' for path in paths))
        started = time.monotonic()
        # One configuration for every source: a batch's file lies outside the tree.
        result = subprocess.run([CLANG_TIDY, "--quiet", "--config-file", str(self.source / ".clang-tidy"),
                                 "--header-filter", self.filter,
                                 # g++'s warning options clang does not know would each print one.
                                 "--extra-arg=-Wno-unknown-warning-option", unit, "--", *arguments],
                                cwd=directory, capture_output=True, text=True)
        seconds = time.monotonic() - started
        # A batch's own file holds only #include lines, which bugprone-suspicious-include names.
        found = [(key, text) for key, text in findings(result.stdout) if len(paths) == 1 or key[0] != unit]
        broken = {key[0] for key, _ in found if key[3] == COMPILE_ERROR}
        if len(paths) == 1 or not (broken or result.returncode):
            return [(paths, found, result, seconds)]
        apart = [path for path in paths if path in broken]
        rest = [path for path in paths if path not in broken]
        if not apart or not rest:
            return [item for path in paths for item in self.tidy(command, [path])]
        return self.tidy(command, rest) + self.tidy(command, apart)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    source, build = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    if subprocess.run(["git", "-C", str(source), "rev-parse", "--git-dir"], capture_output=True).returncode:
        print(f"{source} is not a git checkout: nothing to check", file=sys.stderr)
        sys.exit(77)
    if shutil.which(CLANG_TIDY) is None:
        sys.exit(f"{CLANG_TIDY} is missing (scripts/install-deps.sh)")
    if not (build / "compile_commands.json").is_file():
        sys.exit(f"{build}/compile_commands.json is missing: configure and build first")
    tracked = {str(source / path) for path in git_files(source, "*.cpp")}
    if len(sys.argv) > 3:
        wanted = tracked & {os.path.abspath(path) for path in sys.argv[3:]}
    else:
        wanted = {path for path in tracked if not path.startswith(str(source / "tests") + "/")}
    jobs = int(os.environ.get("LUMORA_LINT_JOBS") or len(os.sched_getaffinity(0)))

    started = time.monotonic()
    commands = compile_commands(build, wanted)
    not_built = sorted(os.path.relpath(path, source) for path in wanted - set(commands))
    if not_built:
        # Sources the build does not compile (a part turned off) cannot be checked.
        print(f"not in the build, not checked: {' '.join(not_built)}")
    seen, reports, failed, runs = set(), [], [], []
    with tempfile.TemporaryDirectory(prefix="lint-tidy.") as work:
        runner = Runner(source, Path(work))
        with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
            for results in pool.map(lambda batch: runner.tidy(*batch), list(batches(commands, BATCH))):
                for paths, found, result, seconds in results:
                    runs.append((seconds, paths))
                    if result.returncode and not found:
                        failed.append(paths)
                        reports.append(f"{' '.join(paths)}: clang-tidy ended with {result.returncode}\n"
                                       f"{result.stdout}{result.stderr}")
                    for key, text in found:
                        if key not in seen:
                            seen.add(key)
                            reports.append(text)

    for text in reports:
        print(text)
    runs.sort(reverse=True)
    print(f"clang-tidy: {len(commands)} sources in {len(runs)} runs, {jobs} at once, "
          f"{time.monotonic() - started:.0f} s; longest runs: "
          + ", ".join(f"{os.path.relpath(paths[0], source)}{f' +{len(paths) - 1}' if len(paths) > 1 else ''} "
                      f"{seconds:.0f} s" for seconds, paths in runs[:3]))
    if seen or failed:
        counts = {}
        for key in seen:
            counts[key[3]] = counts.get(key[3], 0) + 1
        print(f"clang-tidy: {len(seen)} findings: "
              + ", ".join(f"{check} {count}" for check, count in sorted(counts.items(), key=lambda c: -c[1])))
        sys.exit(1)
    print("clang-tidy: clean")


if __name__ == "__main__":
    main()
