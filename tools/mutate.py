#!/usr/bin/env python3
"""Fault injection: how many small faults in the code would the suite let through?

Makes textual mutants of the sources in the configured folders, one fault at a
time, by a small set of operators:

  cmp     a comparison turned to its neighbour (< <=, > >=, == !=)
  bound   an integer literal beside a comparison moved by one (both ways)
  const   any other numeric literal changed (0 -> 1, 1 -> 0, n -> n + 1,
          a fraction doubled)
  cond    the condition of an if dropped (if (c) -> if (false)), and each
          operand of an && or || chain in it dropped on its own
  call    a call statement removed
  andor   && and || swapped

Each mutant is built incrementally in a worker's own copy of the tree and
build folder (optimised, with the standard library's checks of container
bounds), and the fast part of the suite (every test but those whose
label matches exclude_labels) runs in a PID namespace of its own, under a time
limit. A mutant whose tests all pass survives; it is reported with its file,
line and change, unless the reviewed list of equivalent mutants names it.

  tools/mutate.py                      every mutant (long: hours)
  tools/mutate.py --sample 300 --seed 7 --workers 3
  tools/mutate.py --list [--only FILE] the mutants, without running them
  tools/mutate.py --only src/pc/wav.cpp --workers 3

Exit status: 0 when every mutant run was killed or is listed as equivalent,
1 when some survived, 2 when the run could not be made (bad arguments, the
unmutated tree fails to build or its tests fail).
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---------------------------------------------------------------- the config


def read_config(path):
    """key = value lines; '#' starts a comment; values split on spaces."""
    config = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("#", 1)[0].strip()
            if not line:
                continue
            if "=" not in line:
                sys.exit(f"{path}:{number}: expected 'key = value'")
            key, value = (part.strip() for part in line.split("=", 1))
            config[key] = value
    return config


def read_equivalents(path):
    """Blocks of 'file:', 'line:', 'change:' and 'why:' lines, one per mutant,
    separated by blank lines. Returns {(file, line, change): why}."""
    entries = {}
    if not os.path.exists(path):
        return entries
    block, start = {}, 0

    def finish(number):
        if not block:
            return
        missing = [k for k in ("file", "line", "change", "why") if not block.get(k)]
        if missing:
            sys.exit(f"{path}:{start}: entry without {', '.join(missing)}")
        entries[(block["file"], normalise(block["line"]), block["change"])] = block["why"]

    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                finish(number)
                block = {}
                continue
            m = re.match(r"(file|line|change|why):\s?(.*)$", line)
            if m:
                if not block:
                    start = number
                block[m.group(1)] = m.group(2).strip()
            elif line.startswith((" ", "\t")) and block.get("why") is not None:
                block["why"] += " " + line.strip()
            else:
                sys.exit(f"{path}:{number}: expected file:, line:, change: or why:")
    finish(0)
    return entries


def normalise(text):
    return " ".join(text.split())


# ------------------------------------------------------------------ the lexer


def blank_non_code(text):
    """The text with comments, string and character literals and preprocessor
    lines replaced by spaces (newlines kept), so that offsets still match."""
    out = list(text)
    i, n = 0, len(text)
    line_start = True

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            j = i
            while j < n and text[j] != "\n":
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 2
                    continue
                j += 1
            blank(i, j)
            i = j
            continue
        line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            j = n if end < 0 else end + len(m.group(1)) + 2
            blank(i, j)
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i, min(j + 1, n))
            i = j + 1
        elif c.isdigit() and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            # A number, with digit separators (1'000) and suffixes.
            j = i
            while j < n and (text[j].isalnum() or text[j] in "._'" or
                             (text[j] in "+-" and text[j - 1] in "eEpP" and not text[i:j].lower().startswith("0x"))):
                j += 1
            i = j
        elif c.isalpha() or c == "_":
            j = i
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            i = j
        else:
            i += 1
    return "".join(out)


# ------------------------------------------------------------- the operators

COMPARISON_NEIGHBOUR = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
CMP_RE = re.compile(r"(?<=\s)(==|!=|<=|>=|<|>)(?=\s)")
ANDOR_RE = re.compile(r"(?<=\s)(&&|\|\|)(?=\s)")
INT_RE = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|[0-9][0-9']*)([uUlL]*)(?![\w.'])")
FLOAT_RE = re.compile(r"(?<![\w.'])([0-9][0-9']*\.[0-9']*(?:[eE][+-]?[0-9]+)?|[0-9]+[eE][+-]?[0-9]+)([fF]?)(?![\w.'])")
IF_RE = re.compile(r"\bif\s*\(")
CALL_RE = re.compile(r"^([ \t]*)((?:[A-Za-z_]\w*(?:::|\.|->))*[A-Za-z_]\w*)\s*\(", re.M)
NOT_CALLS = {"return", "if", "while", "for", "switch", "sizeof", "static_assert", "assert",
             "delete", "throw", "case", "do", "else", "catch", "alignas", "decltype", "new",
             "zeb_assert"}
# Assertions of internal errors are kept: one that never fires changes nothing.
# A line with this many numbers is a table of data (a font, a palette), not logic.
TABLE_NUMBERS = 6


class Mutant:
    __slots__ = ("path", "start", "end", "replacement", "op", "change", "line", "line_text", "key", "index")

    def __init__(self, path, start, end, replacement, op, change, line, line_text):
        self.path, self.start, self.end = path, start, end
        self.replacement, self.op, self.change = replacement, op, change
        self.line, self.line_text = line, normalise(line_text)
        self.index = 1
        self.key = None

    def describe(self):
        return f"{self.path}:{self.line}: {self.change}"


def match_paren(code, open_at):
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "(":
            depth += 1
        elif code[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def split_top_level(cond):
    """Operands and operators of a top-level && / || chain (operators between)."""
    parts, ops, depth, last, k = [], [], 0, 0, 0
    while k < len(cond):
        c = cond[k]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif depth == 0 and cond.startswith((" && ", " || "), k):
            parts.append(cond[last:k])
            ops.append(cond[k:k + 4])
            last = k + 4
            k += 4
            continue
        k += 1
    parts.append(cond[last:])
    return parts, ops


def int_value(token):
    digits = token.replace("'", "")
    return int(digits, 16) if digits.lower().startswith("0x") else int(digits, 10)


def format_int(value, like):
    if like.lower().startswith("0x"):
        width = len(like) - 2
        text = format(value, "X" if any(ch.isupper() for ch in like[2:]) else "x").rjust(width, "0")
        return like[:2] + text
    return str(value)


def mutants_of(path, text):
    code = blank_non_code(text)
    line_starts = [0] + [m.end() for m in re.finditer("\n", text)]
    lines = text.split("\n")

    def line_of(offset):
        lo, hi = 0, len(line_starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if line_starts[mid] <= offset:
                lo = mid
            else:
                hi = mid - 1
        return lo + 1

    found = []

    def add(start, end, replacement, op, change):
        line = line_of(start)
        found.append(Mutant(path, start, end, replacement, op, change, line, lines[line - 1]))

    for m in CMP_RE.finditer(code):
        new = COMPARISON_NEIGHBOUR[m.group(1)]
        add(m.start(), m.end(), new, "cmp", f"`{m.group(1)}` -> `{new}`")
    for m in ANDOR_RE.finditer(code):
        new = "||" if m.group(1) == "&&" else "&&"
        add(m.start(), m.end(), new, "andor", f"`{m.group(1)}` -> `{new}`")

    numbers_on_line = {}
    for m in INT_RE.finditer(code):
        numbers_on_line[line_of(m.start())] = numbers_on_line.get(line_of(m.start()), 0) + 1
    for m in INT_RE.finditer(code):
        line = line_of(m.start())
        if numbers_on_line[line] >= TABLE_NUMBERS:
            continue
        token, suffix = m.group(1), m.group(2)
        value = int_value(token)
        before = code[max(0, m.start() - 4):m.start()]
        after = code[m.end():m.end() + 4]
        beside_comparison = re.search(r"(==|!=|<=|>=|[^<>-]<|[^<>-]>)\s*$", before) or \
            re.match(r"\s*(==|!=|<=|>=|<[^<]|>[^>])", after)
        if beside_comparison:
            for new in (value + 1, value - 1):
                if new < 0:
                    continue
                text_new = format_int(new, token) + suffix
                add(m.start(), m.end(), text_new, "bound", f"`{token}{suffix}` -> `{text_new}`")
        else:
            new = 1 if value == 0 else 0 if value == 1 else value + 1
            text_new = format_int(new, token) + suffix
            add(m.start(), m.end(), text_new, "const", f"`{token}{suffix}` -> `{text_new}`")
    for m in FLOAT_RE.finditer(code):
        if numbers_on_line.get(line_of(m.start()), 0) >= TABLE_NUMBERS:
            continue
        token, suffix = m.group(1), m.group(2)
        value = float(token.replace("'", ""))
        new = "1.0" if value == 0 else repr(value * 2)
        add(m.start(), m.end(), new + suffix, "const", f"`{token}{suffix}` -> `{new}{suffix}`")

    for m in IF_RE.finditer(code):
        if re.search(r"constexpr\s*$", code[m.start():m.end() - 1]):
            continue
        open_at = m.end() - 1
        close_at = match_paren(code, open_at)
        if close_at < 0:
            continue
        cond = code[open_at + 1:close_at]
        if cond.strip() in ("false", "true") or ";" in cond:
            continue
        shown = normalise(text[open_at + 1:close_at])
        add(open_at + 1, close_at, "false", "cond", f"`if ({shown})` -> `if (false)`")
        flat = " ".join(cond.split())
        if flat != cond.strip() or "\n" in cond:
            continue  # chains over several lines: the whole condition only
        parts, ops = split_top_level(cond)
        if 2 <= len(parts) <= 5:
            original = text[open_at + 1:close_at]
            for drop in range(len(parts)):
                new = rebuild(original, parts, ops, drop)
                add(open_at + 1, close_at, new, "cond", f"`if ({shown})` -> `if ({normalise(new)})`")

    for m in CALL_RE.finditer(code):
        name = m.group(2)
        if name.split("::")[-1].split(".")[-1].split("->")[-1] in NOT_CALLS or name in NOT_CALLS:
            continue
        start = m.start(2)
        k = start - 1
        while k >= 0 and code[k] in " \t\n":
            k -= 1
        prev = code[k] if k >= 0 else ";"
        if prev not in ";{}):" and not re.search(r"\b(else|do)$", code[max(0, k - 4):k + 1]):
            continue
        if prev == ":" and k > 0 and code[k - 1] == ":":
            continue
        open_at = code.index("(", m.end(2))
        close_at = match_paren(code, open_at)
        if close_at < 0:
            continue
        k = close_at + 1
        while k < len(code) and code[k] in " \t\n":
            k += 1
        if k >= len(code) or code[k] != ";":
            continue
        if prev == ")":
            # Only the body of an if, for or while on the line before.
            j = match_back(code, k_of(code, start))
            if j < 0 or not re.search(r"\b(if|for|while)\s*$", code[max(0, j - 8):j]):
                continue
        shown = normalise(text[start:k + 1])
        add(start, k + 1, ";", "call", f"call removed: `{shown}`")

    # Identical changes on one line are told apart by their order.
    seen = {}
    for mu in sorted(found, key=lambda x: (x.start, x.end, x.change)):
        ident = (mu.line_text, mu.change)
        seen[ident] = seen.get(ident, 0) + 1
        mu.index = seen[ident]
        mu.key = f"{mu.path}\n{mu.line_text}\n{mu.change}\n{mu.index}"
    return sorted(found, key=lambda x: (x.start, x.end, x.change))


def rebuild(original, parts, ops, drop):
    """The condition without operand `drop` and the operator that joined it
    (parts and ops have the same offsets as the original text)."""
    spans, offset = [], 0
    for k, p in enumerate(parts):
        spans.append((offset, offset + len(p)))
        offset += len(p) + (4 if k < len(ops) else 0)
    kept = [original[a:b] for k, (a, b) in enumerate(spans) if k != drop]
    kept_ops = [o for k, o in enumerate(ops) if k != (drop if drop < len(ops) else drop - 1)]
    return (kept[0].strip() + "".join(o + p.strip() for o, p in zip(kept_ops, kept[1:]))).strip()


def k_of(code, start):
    k = start - 1
    while k >= 0 and code[k] in " \t\n":
        k -= 1
    return k


def match_back(code, close_at):
    """The offset of the '(' that the ')' at close_at closes, or -1."""
    if close_at < 0 or code[close_at] != ")":
        return -1
    depth = 0
    for k in range(close_at, -1, -1):
        if code[k] == ")":
            depth += 1
        elif code[k] == "(":
            depth -= 1
            if depth == 0:
                return k
    return -1


def collect(sources, skip, snapshot):
    mutants = []
    for folder in sources:
        folder = os.path.normpath(folder)
        if not os.path.isdir(os.path.join(ROOT, folder)):
            sys.exit(f"mutate: no source folder {folder}")
        for rel in sorted(snapshot):
            if not rel.startswith(folder + "/") or not rel.endswith((".cpp", ".h")) or rel in skip:
                continue
            mutants.extend(mutants_of(rel, snapshot[rel][0].decode("utf-8")))
    return mutants


def sample(mutants, count, seed):
    """The `count` mutants ranked first by a hash of their own key and the seed:
    each one's place depends on itself alone, so an edit elsewhere in the tree
    changes the sample only by the mutants it adds or removes."""
    ranked = sorted(mutants, key=lambda mu: hashlib.sha256(f"{seed}\n{mu.key}".encode()).hexdigest())
    return ranked[:count]


# ------------------------------------------------------------------ the runs


def tree_files():
    """The tree's files: git's list (tracked and new, not ignored), or, in a
    copy without git, every file outside the build folders."""
    git = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         capture_output=True)
    if git.returncode == 0:
        return [p for p in git.stdout.decode().split("\0") if p and os.path.isfile(os.path.join(ROOT, p))]
    files = []
    for dirpath, dirnames, filenames in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if not d.startswith(("build", ".git"))]
        files += [os.path.relpath(os.path.join(dirpath, f), ROOT) for f in filenames]
    return files


def snapshot_tree():
    """The tree's files as they stand now: every worker gets this one copy,
    whatever is edited in the tree while the run goes on."""
    files = {}
    for rel in tree_files():
        path = os.path.join(ROOT, rel)
        with open(path, "rb") as f:
            files[rel] = (f.read(), os.stat(path).st_mode & 0o777)
    return files


def sync_tree(dest, snapshot):
    """Copies the snapshot to dest, writing only files whose content differs,
    so that a build folder there rebuilds only what changed since the last run."""
    for rel, (data, mode) in snapshot.items():
        dst = os.path.join(dest, rel)
        try:
            with open(dst, "rb") as f:
                same = f.read() == data
        except OSError:
            same = False
        if not same:
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            with open(dst, "wb") as f:
                f.write(data)
        os.chmod(dst, mode)
    for dirpath, dirnames, filenames in os.walk(dest):
        rel_dir = os.path.relpath(dirpath, dest)
        for name in filenames:
            rel = os.path.normpath(os.path.join(rel_dir, name))
            if rel not in snapshot:
                os.remove(os.path.join(dirpath, name))


class Worker:
    def __init__(self, number, args, excluded_re, build_targets):
        self.number = number
        self.args = args
        self.home = os.path.join(args.work, f"w{number}")
        self.tree = os.path.join(self.home, "tree")
        self.build = os.path.join(self.home, "build")
        self.excluded_re = excluded_re
        self.targets = build_targets

    def prepare(self, jobs, snapshot):
        os.makedirs(self.tree, exist_ok=True)
        sync_tree(self.tree, snapshot)
        # An optimised build, with the standard library's own checks of its
        # containers' bounds: a mutant that indexes past the end of a vector
        # or an array stops there, as the sanitizer build's run of the same
        # test would stop it, instead of reading whatever lies beyond.
        configure = ["cmake", "-S", self.tree, "-B", self.build, "-DCMAKE_BUILD_TYPE=Release",
                     "-DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS"]
        if shutil.which("ccache"):
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        run_logged(configure, os.path.join(self.home, "configure.log"))
        if not self.compile(jobs):
            sys.exit(f"mutate: the unmutated tree does not build; see {self.home}/build.log")

    def compile(self, jobs, limit=None):
        cmd = ["cmake", "--build", self.build, "-j", str(jobs), "--target"] + self.targets
        try:
            return run_logged(cmd, os.path.join(self.home, "build.log"), limit) == 0
        except subprocess.TimeoutExpired:
            return False

    def suite(self, limit, rerun_failed=False):
        """Runs the fast tests in a PID namespace of their own: whatever a test
        leaves running ends with the namespace. True when all pass."""
        # The temporary folder is the run's own too (a fresh one mounted over
        # it): the process ids that name the tests' scratch folders start
        # again from 1 in each namespace, and the workers run side by side.
        tmp = os.path.join(self.home, "tmp")
        shutil.rmtree(tmp, ignore_errors=True)
        os.makedirs(tmp)
        os.chmod(tmp, 0o1777)  # as /tmp: some tests run programs as another user
        # A work folder inside the temporary folder (a clone in /tmp) stays
        # where it is: bound into the fresh folder before that covers the old.
        ns = ["unshare", "--pid", "--fork", "--mount-proc", "--propagation", "private", "--kill-child"]
        if os.geteuid() != 0:
            ns.insert(1, "--map-root-user")
        script = ('top="$1" fresh="$2" work="$3"; shift 3\n'
                  'case "$work/" in "$top"/*)\n'
                  '    mkdir -p "$fresh/${work#"$top"/}" && mount --bind "$work" "$fresh/${work#"$top"/}" || exit 125 ;;\n'
                  'esac\n'
                  'mount --rbind "$fresh" "$top" || exit 125\n'
                  'cd "$PWD" 2>/dev/null || cd /\n'
                  '"$@"; exit $?')
        temp = os.path.realpath(os.environ.get("TMPDIR", "/tmp"))
        ns += ["bash", "-c", script, "suite", temp, tmp, os.path.realpath(self.args.work)]
        cmd = ns + ["ctest", "--test-dir", self.build, "-j", str(self.args.jobs), "--stop-on-failure",
                    "--no-tests=error", "-LE", self.excluded_re, "-E", "_NOT_BUILT$"]
        if rerun_failed:
            cmd.append("--rerun-failed")
        try:
            code = run_logged(cmd, os.path.join(self.home, "ctest.log"), limit)
        except subprocess.TimeoutExpired:
            return None
        return code == 0

    def run(self, mu, limit):
        path = os.path.join(self.tree, mu.path)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        mutated = original[:mu.start] + mu.replacement + original[mu.end:]
        began = time.monotonic()
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(mutated)
            if not self.compile(self.args.jobs, limit):
                return "no-build", time.monotonic() - began
            passed = self.suite(limit)
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
        status = "timeout" if passed is None else "survived" if passed else "killed"
        return status, time.monotonic() - began


def run_logged(cmd, log, limit=None):
    with open(log, "w") as out:
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            return proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)  # the session this call made for it: its id is the child's own
            proc.wait()
            raise


def test_folders(excluded):
    names = []
    for name in sorted(os.listdir(os.path.join(ROOT, "tests"))):
        folder = os.path.join(ROOT, "tests", name)
        if os.path.isdir(folder) and any(f.endswith("_test.cpp") for f in os.listdir(folder)):
            if not re.search(excluded, name):
                names.append(name)
    return names


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--config", default=os.path.join(ROOT, "tools", "mutation.conf"))
    parser.add_argument("--src", action="append", help="a folder to mutate (repeatable; default from the config)")
    parser.add_argument("--only", action="append", help="only files whose path contains this (repeatable)")
    parser.add_argument("--grep", help="only mutants whose file, line or change matches this regular expression")
    parser.add_argument("--sample", type=int, help="run only this many mutants, chosen by --seed")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--workers", type=int, default=2, help="mutants built and tested at once")
    parser.add_argument("--jobs", type=int, default=1, help="compile and test jobs per worker")
    parser.add_argument("--timeout", type=float, help="seconds per mutant (default: from the unmutated run)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build-mutate"))
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--report", help="also write the results here (JSON)")
    parser.add_argument("--replay", help="run the mutants of an earlier report (JSON) again, those still found")
    parser.add_argument("--path-map", action="append", default=[], metavar="OLD=NEW",
                        help="with --replay: a folder of the report now under another name (repeatable)")
    args = parser.parse_args()

    config = read_config(args.config)
    sources = args.src or config.get("sources", "").split()
    if not sources:
        sys.exit("mutate: no source folders (give --src or 'sources =' in the config)")
    skip = set(config.get("skip", "").split())
    excluded = config.get("exclude_labels", "^$")
    equivalents_path = os.path.join(ROOT, config.get("equivalents", "tools/mutation_equivalents.txt"))
    equivalents = read_equivalents(equivalents_path)

    snapshot = snapshot_tree()
    mutants = collect(sources, skip, snapshot)
    if args.only:
        mutants = [mu for mu in mutants if any(o in mu.path for o in args.only)]
    if args.grep:
        pattern = re.compile(args.grep)
        mutants = [mu for mu in mutants if pattern.search(f"{mu.describe()}\n{mu.line_text}")]
    total = len(mutants)
    if args.replay:
        with open(args.replay) as f:
            earlier = json.load(f)
        maps = [m.split("=", 1) for m in args.path_map]
        by_key = {(mu.path, mu.line_text, mu.change, mu.index): mu for mu in mutants}
        chosen = []
        for e in earlier:
            path = e["file"]
            for old, new in maps:
                if path.startswith(old.rstrip("/") + "/"):
                    path = new.rstrip("/") + path[len(old.rstrip("/")):]
            mu = by_key.get((path, e["text"], e["change"], e["index"]))
            if mu is not None:
                chosen.append(mu)
        print(f"mutate: {len(chosen)} of the report's {len(earlier)} mutants are still in the tree", flush=True)
        mutants = chosen
    if args.sample is not None:
        mutants = sample(mutants, args.sample, args.seed)
    mutants.sort(key=lambda mu: (mu.path, mu.start, mu.change))

    def equivalent(mu):
        return equivalents.get((mu.path, mu.line_text, mu.change)) if mu.index == 1 else \
            equivalents.get((mu.path, mu.line_text, f"{mu.change} ({mu.index})"))

    if not (args.only or args.grep or args.replay or args.src):
        # Entries whose line has changed match nothing: told, so they are
        # reviewed again (or removed).
        names = {(mu.path, mu.line_text, mu.change if mu.index == 1 else f"{mu.change} ({mu.index})")
                 for mu in collect(sources, skip, snapshot)}
        for key in equivalents:
            if key not in names:
                print(f"mutate: the equivalent mutant {key[0]}: {key[2]} ({key[1]}) is no longer in the tree",
                      file=sys.stderr)

    if args.list:
        for mu in mutants:
            tag = "  [equivalent]" if equivalent(mu) else ""
            print(f"{mu.describe()}{tag}")
        print(f"{len(mutants)} of {total} mutants")
        return 0

    if args.workers < 1 or args.jobs < 1:
        sys.exit("mutate: --workers and --jobs must be at least 1")
    to_run = [mu for mu in mutants if not equivalent(mu)]
    listed = len(mutants) - len(to_run)
    print(f"mutate: {len(mutants)} of {total} mutants, {listed} listed as equivalent; "
          f"{args.workers} workers of {args.jobs} jobs", flush=True)

    temp = os.path.realpath(os.environ.get("TMPDIR", "/tmp"))
    work = os.path.realpath(args.work)
    if work == temp:
        sys.exit(f"mutate: the work folder {args.work} is {temp} itself, which each worker's tests get a fresh one of; "
                 "give --work another folder")
    os.makedirs(args.work, exist_ok=True)
    # The workers' trees differ only by their folder: paths below the work
    # folder are hashed relative to it, so one worker's compile serves all.
    os.environ["CCACHE_BASEDIR"] = os.path.abspath(args.work)
    targets = ["zeb"] + [f"test_{name}" for name in test_folders(excluded)]
    workers = [Worker(k, args, excluded, targets) for k in range(min(args.workers, max(1, len(to_run))))]
    # The first worker builds from nothing (filling the compiler cache), the
    # others then mostly from the cache, side by side.
    began = time.monotonic()
    workers[0].prepare(args.jobs * len(workers), snapshot)
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(lambda w: w.prepare(args.jobs, snapshot), workers[1:]))
    base_began = time.monotonic()
    if not workers[0].suite(None):
        # A test that fails once under load is told, and the run goes on if
        # a second run of the failed tests passes.
        with open(os.path.join(workers[0].home, "ctest.log")) as f:
            failed = re.findall(r"^\s*\d+ - (\S+) \((?:Failed|Timeout)\)", f.read(), re.M)
        if not workers[0].suite(None, rerun_failed=True):
            sys.exit(f"mutate: the unmutated tree fails its tests; see {workers[0].home}/ctest.log")
        print(f"mutate: the unmutated tree failed {', '.join(failed) or 'a test'} once and then passed", flush=True)
    base = time.monotonic() - base_began
    limit = args.timeout or max(120.0, 4 * base + 60)
    print(f"mutate: ready in {time.monotonic() - began:.0f} s; the fast suite takes {base:.0f} s; "
          f"{limit:.0f} s per mutant at most", flush=True)

    work = queue.Queue()
    for mu in to_run:
        work.put(mu)
    results, lock = [], threading.Lock()
    done = [0]

    def serve(worker):
        while True:
            try:
                mu = work.get_nowait()
            except queue.Empty:
                return
            status, seconds = worker.run(mu, limit)
            with lock:
                done[0] += 1
                results.append((mu, status))
                print(f"[{done[0]}/{len(to_run)}] {status:8} {mu.describe()} ({seconds:.0f} s)", flush=True)

    threads = [threading.Thread(target=serve, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    counts = {}
    for _, status in results:
        counts[status] = counts.get(status, 0) + 1
    killed = counts.get("killed", 0) + counts.get("timeout", 0)
    survived = [mu for mu, status in results if status == "survived"]
    survived.sort(key=lambda mu: (mu.path, mu.start))
    scored = killed + len(survived)
    print()
    print(f"mutants run: {len(results)}; did not build: {counts.get('no-build', 0)}; "
          f"killed: {killed} (of which by the time limit: {counts.get('timeout', 0)}); "
          f"survived: {len(survived)}; listed as equivalent: {listed}")
    if scored:
        print(f"score: {killed} of {scored} killed ({100.0 * killed / scored:.1f}%)")
    if survived:
        print("\nsurvivors (add a reviewed entry to "
              f"{os.path.relpath(equivalents_path, ROOT)} only if the change cannot be seen):")
        for mu in survived:
            change = mu.change if mu.index == 1 else f"{mu.change} ({mu.index})"
            print(f"\nfile: {mu.path}\nline: {mu.line_text}\nchange: {change}\nwhy: ?    (line {mu.line})")
    if args.report:
        with open(args.report, "w") as f:
            json.dump([{"file": mu.path, "line": mu.line, "text": mu.line_text, "change": mu.change,
                        "index": mu.index, "status": status} for mu, status in results], f, indent=1)
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
