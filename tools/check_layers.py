#!/usr/bin/env python3
"""Checks that every #include "..." under src/ stays inside its layer.

    src/program/   the program: its own modules and the run-time interface
                   (src/pc/runtime) only
    src/pc/        the emulated PC: itself, the run-time interface and the
                   host contract (src/pc/contract)
    src/hosts/     the hosts: each other's shared parts and the host contract
    src/app/       the composition root: everything

An include is looked up as the compiler would (beside the including file,
then in the folders its target names); one that crosses a layer line, that
climbs with "../", or that names nothing in the tree, is reported; so is
an SDL header (<SDL...>) anywhere but the window host (src/hosts/sdl), so
that the parts the other hosts share stay free of it.  Exit
status 1 when anything is reported.  Usage: check_layers.py [ROOT]
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SDL_INCLUDE = re.compile(r'^\s*#\s*include\s*<(SDL[^>]*)>')

# Where each layer's target looks for headers, after the including file's
# own folder, and which layers it may reach.
SEARCH = {
    "program": ["src/program", "src/pc/runtime"],
    "runtime": ["src/pc/runtime"],
    "contract": ["src/pc/contract"],
    "pc": ["src/pc", "src/pc/runtime", "src/pc/contract"],
    "hosts": ["src/hosts", "src/pc/contract"],
    "app": ["src/app", "src/hosts", "src/program", "src/pc", "src/pc/runtime", "src/pc/contract"],
}
ALLOWED = {
    "program": {"program", "runtime"},
    "runtime": {"runtime"},
    "contract": {"contract"},
    "pc": {"pc", "runtime", "contract"},
    "hosts": {"hosts", "contract"},
    "app": {"app", "hosts", "program", "pc", "runtime", "contract"},
}


def layer_of(rel):
    parts = rel.split("/")
    if len(parts) < 3 or parts[0] != "src":
        return None
    if parts[1] == "pc" and len(parts) > 3 and parts[2] in ("runtime", "contract"):
        return parts[2]
    return parts[1] if parts[1] in ("program", "pc", "hosts", "app") else None


def check(root):
    problems = []
    for top, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            path = os.path.join(top, name)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            layer = layer_of(rel)
            if layer is None:
                problems.append(f"{rel}: not inside a layer folder (src/program, src/pc, src/hosts, src/app)")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    sdl = SDL_INCLUDE.match(line)
                    if sdl and not rel.startswith("src/hosts/sdl/"):
                        problems.append(f"{rel}:{number}: #include <{sdl.group(1)}>: only the window host (src/hosts/sdl) may include SDL")
                        continue
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    where = f"{rel}:{number}: #include \"{target}\""
                    if ".." in target.split("/"):
                        problems.append(f"{where}: climbs out of its folder with ../")
                        continue
                    candidates = [os.path.dirname(rel)] + SEARCH[layer]
                    found = None
                    for base in candidates:
                        if os.path.isfile(os.path.join(root, base, target)):
                            found = os.path.normpath(os.path.join(base, target)).replace(os.sep, "/")
                            break
                    if found is None:
                        # Not reachable for this layer: say what it would have reached.
                        for base in SEARCH["app"]:
                            if os.path.isfile(os.path.join(root, base, target)):
                                found_layer = layer_of(f"{base}/{target}")
                                problems.append(f"{where}: {layer} may not include {found_layer} ({base}/{target})")
                                break
                        else:
                            problems.append(f"{where}: no such header in the tree")
                        continue
                    found_layer = layer_of(found)
                    if found_layer not in ALLOWED[layer]:
                        problems.append(f"{where}: {layer} may not include {found_layer} ({found})")
    return problems


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(root))
    for p in problems:
        print(p)
    if problems:
        print(f"layer check: {len(problems)} include(s) cross a layer line")
        return 1
    print("layer check: every include stays inside its layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
