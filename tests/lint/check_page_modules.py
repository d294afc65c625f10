#!/usr/bin/env python3
"""Checks the web player page's JavaScript modules as a browser would link them: every import
names a module of the page and a name that module exports, no module imports itself back through
others (the order modules run in then depends on who is imported first), and index.html preloads
every module main.js reaches, so none waits for another's download.

    check_page_modules.py PAGE_DIR
"""

import os
import re
import sys

page = sys.argv[1]
IMPORT = re.compile(r'^import\s+(?:\{([^}]*)\}\s+from\s+)?"\./([^"]+)";', re.M)
EXPORT = re.compile(r"^export\s+(?:async\s+)?(?:function\*?|const|let|class)\s+([A-Za-z_$][\w$]*)", re.M)
EXPORT_DESTRUCTURED = re.compile(r"^export\s+const\s+\{([^}]*)\}", re.M)

modules = {}
for name in sorted(os.listdir(page)):
    if not name.endswith(".js"):
        continue
    with open(os.path.join(page, name), encoding="utf-8") as file:
        text = file.read()
    if not IMPORT.search(text) and not EXPORT.search(text) and name != "main.js":
        continue  # a classic script (connect.js, media.js) or the details worker
    exported = set(EXPORT.findall(text))
    for group in EXPORT_DESTRUCTURED.findall(text):
        exported.update(part.strip() for part in group.split(",") if part.strip())
    imports = [(target, [n.strip() for n in (names or "").split(",") if n.strip()])
               for names, target in IMPORT.findall(text)]
    modules[name] = (exported, imports)

problems = []
for name, (_, imports) in modules.items():
    for target, names in imports:
        if target not in modules:
            problems.append(f"{name} imports {target}, which is not a module of the page")
            continue
        missing = [n for n in names if n not in modules[target][0]]
        if missing:
            problems.append(f"{name} imports {', '.join(missing)} from {target}, which does not export it")

# Depth-first search for a path back to a module already on the path.
state = {}


def visit(name, path):
    state[name] = "open"
    for target, _ in modules[name][1]:
        if target not in modules:
            continue
        if state.get(target) == "open":
            cycle = path[path.index(target):] + [target]
            problems.append("import cycle: " + " -> ".join(cycle))
        elif target not in state:
            visit(target, path + [target])
    state[name] = "done"


for name in modules:
    if name not in state:
        visit(name, [name])

with open(os.path.join(page, "index.html"), encoding="utf-8") as file:
    preloaded = set(re.findall(r'<link rel="modulepreload" href="/([^"]+)">', file.read()))
reached = set()
stack = ["main.js"]
while stack:
    name = stack.pop()
    for target, _ in modules.get(name, (set(), []))[1]:
        if target not in reached:
            reached.add(target)
            stack.append(target)
for name in sorted(reached - preloaded):
    problems.append(f"index.html does not preload {name}")
for name in sorted(preloaded - set(modules)):
    problems.append(f"index.html preloads {name}, which is not a module of the page")

for problem in problems:
    print(problem)
if problems:
    sys.exit(1)
print(f"page modules: {len(modules)} linked without cycles")
