#!/usr/bin/env bash
# Packaging benchmark: what the desktop package costs on disk and whether the installed programs
# start as fast as the build tree's. Prints two tables:
#   - sizes: the package's own files (installed), the same programs in the build tree, and the
#     libraries it pulls in (Depends, followed through the installed dependency closure);
#   - start-up: App from the unpacked package vs from the build tree (until its home page shows),
#     and lumora_headless likewise (until it serves), alternated in one run, ROUNDS each, with
#     medians and the ratio installed / build tree.
# Everything runs from a throwaway tree (dpkg-deb -x), inside a private namespace pair and on a
# private display, with a throwaway HOME per start.
#   bench/packaging/run.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
rounds=${2:-5}
[ "$(id -u)" -eq 0 ] || { echo "needs root for the network namespaces" >&2; exit 1; }
cmake --build "$build" --target App lumora_headless lumora_server_home_gui_package_plugin \
  lumora_packaging_files >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-packaging-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/debs" >/dev/null
for deb in "$work"/debs/*.deb; do dpkg-deb -x "$deb" "$work/root"; done

/usr/bin/python3 - "$build" "$work" <<'PY'
import os, subprocess, sys
from pathlib import Path

build, work = Path(sys.argv[1]), Path(sys.argv[2])
deb = next((work / "debs").glob("lumora-server_*.deb"))
field = lambda name: subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True).stdout.strip()


def installed_kib(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Installed-Size}", package], capture_output=True, text=True)
    return int(out.stdout or 0)


def first_names(relations):
    names = []
    for relation in relations.split(","):
        relation = relation.strip()
        if relation:
            name = relation.split("|")[0].split()[0].split(":")[0]
            names.append(name)
    return names


# The dependency closure as installed here (first alternative of each relation).
seen, queue = set(), first_names(field("Depends"))
while queue:
    name = queue.pop()
    if name in seen:
        continue
    seen.add(name)
    out = subprocess.run(["dpkg-query", "-W", "-f=${Depends},${Pre-Depends}", name], capture_output=True, text=True)
    if out.returncode == 0:
        queue.extend(first_names(out.stdout))
closure = sum(installed_kib(name) for name in seen)
# The package's own files, counted as dpkg does (KiB rounded up per file, links not followed).
listing = subprocess.run(["dpkg-deb", "-c", str(deb)], capture_output=True, text=True).stdout.splitlines()
own = sum(-(-int(line.split()[2]) // 1024) for line in listing if line.startswith("-"))
root = work / "root"
programs_installed = sum(p.stat().st_size for p in root.glob("usr/lib/*/lumora-server/*")) // 1024
programs_build = sum((build / "bin" / name).stat().st_size
                     for name in ("App", "liblumora_server_home_gui_package.so")) // 1024
print("\nDesktop package (lumora-server) on disk")
print(f"{'':44} {'KiB':>10} {'share':>8}")
print(f"{'own files, installed':44} {own:>10,} {own / (own + closure):>8.1%}")
print(f"{'  (control Installed-Size; cpack counts /usr/bin/App link as a 2nd copy)':44} {int(field('Installed-Size')):>10,}")
print(f"{'dependency closure (' + str(len(seen)) + ' packages, as installed)':44} {closure:>10,} {closure / (own + closure):>8.1%}")
print(f"{'App + plug-in, installed (stripped)':44} {programs_installed:>10,}")
print(f"{'App + plug-in, build tree (with debug info)':44} {programs_build:>10,} {programs_build / programs_installed:>7.1f}x")
print(f"{'the .deb file':44} {deb.stat().st_size // 1024:>10,}")
PY

tests/support/in_lan tests/support/private_x11 tests/support/on_display /usr/bin/python3 - \
  "$build" "$work" "$rounds" <<'PY'
import os, signal, statistics, subprocess, sys, tempfile, time
from pathlib import Path

build, work, rounds = Path(sys.argv[1]), Path(sys.argv[2]), int(sys.argv[3])
root = work / "root"
videos = work / "videos"
videos.mkdir(exist_ok=True)
(videos / "clip.mp4").write_bytes(os.urandom(1 << 16))


def private_home():
    base = Path(tempfile.mkdtemp(prefix="home-", dir=work))
    env = dict(os.environ)
    for key, name in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                      ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
        (base / name).mkdir(mode=0o700)
        env[key] = str(base / name)
    return env


def started(command, marker, env, stream):
    """Seconds from exec until `marker` shows on the program's output; then SIGTERM and wait."""
    begin = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.PIPE if stream == "out" else subprocess.DEVNULL,
                               stderr=subprocess.PIPE if stream == "err" else subprocess.DEVNULL, text=True)
    pipe = process.stdout if stream == "out" else process.stderr
    elapsed = None
    for line in pipe:
        if marker in line:
            elapsed = time.monotonic() - begin
            break
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=15)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    if elapsed is None:
        sys.exit(f"{command[0]} never showed {marker!r}")
    return elapsed


def app(program):
    env = private_home()
    env["QT_LOGGING_RULES"] = "lumora.navigation.debug=true"
    return started([str(program)], "ServerHomeRoute", env, "err")


def runner(program):
    env = private_home()
    return started([str(program), "--folder", str(videos), "--web-port", "0", "--state-dir", env["XDG_DATA_HOME"]],
                   "Web player:", env, "out")


cases = [("App, home page shown", app, root / "usr/bin/App", build / "bin/App"),
         ("lumora_headless, serving", runner, root / "usr/bin/lumora_headless", build / "bin/lumora_headless")]
print(f"\nStart-up, median of {rounds} (alternated, one run)")
print(f"{'':28} {'installed':>10} {'build tree':>11} {'ratio':>7}")
for title, measure, installed, built in cases:
    measure(installed), measure(built)  # page cache warm for both
    times = {"installed": [], "build": []}
    for _ in range(rounds):
        times["installed"].append(measure(installed))
        times["build"].append(measure(built))
    a, b = statistics.median(times["installed"]), statistics.median(times["build"])
    print(f"{title:28} {a:>9.3f}s {b:>10.3f}s {a / b:>6.2f}x")
PY
