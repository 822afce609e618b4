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

With --select, one coverage run of the fast suite comes first (clang's
source-based coverage in a build folder of its own, each test run alone) and
records which tests execute each line; each mutant then builds only the test
programs and runs only the tests that execute its line, the quickest first.
A mutant on a line of code that no test executes survives without being
built ("executed by no test"). A mutant in a header, on a line outside every
function's body (a constant, a table) or on one that may act when the code
is compiled (constexpr, static_assert, templates, array sizes) runs the whole
fast suite, as does every mutant without --select.

  tools/mutate.py --select --shuffle --workers 8   every mutant (2-3 hours)
  tools/mutate.py --sample 300 --seed 7 --workers 3
  tools/mutate.py --list [--only FILE] the mutants, without running them
  tools/mutate.py --only src/pc/wav.cpp --workers 3

--only and --grep pick mutants first; --sample then samples the mutants they
picked. --report is rewritten as each mutant ends and --survivors grows as
each survivor is found, so a long run that is stopped keeps what it found.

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
import signal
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
ASSERT_RE = re.compile(r"\bzeb_assert\s*\(")
CALL_RE = re.compile(r"^([ \t]*)((?:[A-Za-z_]\w*(?:::|\.|->))*[A-Za-z_]\w*)\s*\(", re.M)
NOT_CALLS = {"return", "if", "while", "for", "switch", "sizeof", "static_assert", "assert",
             "delete", "throw", "case", "do", "else", "catch", "alignas", "decltype", "new",
             "zeb_assert"}
# Assertions of internal errors are kept: one that never fires changes nothing.
# A line with this many numbers is a table of data (a font, a palette), not logic.
TABLE_NUMBERS = 6


class Mutant:
    __slots__ = ("path", "start", "end", "replacement", "op", "change", "line", "line_text", "key", "index",
                 "compile_time")

    def __init__(self, path, start, end, replacement, op, change, line, line_text):
        self.path, self.start, self.end = path, start, end
        self.replacement, self.op, self.change = replacement, op, change
        self.line, self.line_text = line, normalise(line_text)
        self.index = 1
        self.key = None
        self.compile_time = False  # inside what may be evaluated when compiled (a constexpr body)

    def describe(self):
        return f"{self.path}:{self.line}: {self.change}"


def match_paren(code, at):
    """The offset of the parenthesis that matches the one at `at`: forward
    from a '(', back from a ')'; -1 when there is none."""
    if not 0 <= at < len(code) or code[at] not in "()":
        return -1
    step = 1 if code[at] == "(" else -1
    depth, k = 0, at
    while 0 <= k < len(code):
        if code[k] == "(":
            depth += step
        elif code[k] == ")":
            depth -= step
        if depth == 0:
            return k
        k += step
    return -1


def match_brace(code, open_at):
    """The offset of the '}' that closes the '{' at open_at (the end when none)."""
    depth = 0
    for k in range(open_at, len(code)):
        if code[k] == "{":
            depth += 1
        elif code[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    return len(code)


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
            j = match_paren(code, k_of(code, start))
            if j < 0 or not re.search(r"\b(if|for|while)\s*$", code[max(0, j - 8):j]):
                continue
        shown = normalise(text[start:k + 1])
        add(start, k + 1, ";", "call", f"call removed: `{shown}`")

    # No constant inside an assertion of an internal error is changed: its
    # limits and message are checks of the code, not what it does (its
    # comparisons and conditions are still turned, which makes it fire).
    asserts = []
    for m in ASSERT_RE.finditer(code):
        close_at = match_paren(code, m.end() - 1)
        asserts.append((m.start(), close_at if close_at >= 0 else len(code)))
    found = [mu for mu in found if mu.op not in ("const", "bound") or not any(a <= mu.start <= b for a, b in asserts)]

    # What follows constexpr or consteval up to its ';' or its braces (a
    # function's body, an initialiser) may run when the code is compiled,
    # where coverage does not see it.
    spans = []
    for m in re.finditer(r"\b(constexpr|consteval|constinit)\b", code):
        k = m.end()
        depth = 0
        while k < len(code) and not (depth == 0 and code[k] in ";{"):
            depth += {"(": 1, ")": -1}.get(code[k], 0)
            k += 1
        if k < len(code) and code[k] == "{":
            spans.append((m.start(), match_brace(code, k)))
    for mu in found:
        mu.compile_time = any(a <= mu.start <= b for a, b in spans)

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
    """The tree's files: git's list (tracked and new, not ignored) when the
    tree is the top of a git work tree; otherwise (a copy without git, or a
    copy inside another repository's ignored folder, where git lists
    nothing) every file outside the build folders."""
    top = subprocess.run(["git", "-C", ROOT, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(ROOT):
        git = subprocess.run(["git", "-C", ROOT, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                             capture_output=True)
        listed = [p for p in git.stdout.decode().split("\0") if p and os.path.isfile(os.path.join(ROOT, p))]
        if git.returncode == 0 and listed:
            return listed
    files = []
    for dirpath, dirnames, filenames in os.walk(ROOT):
        dirnames[:] = [d for d in dirnames if not d.startswith(("build", ".git")) and d != "node_modules"]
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
        self.numbers = None  # {test name: number}, read from the build when first needed
        self.programs = {}  # {test name: the program that holds it}, from the coverage map
        self.seconds = {}  # {test name: its time in the coverage run}: the quickest start first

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

    def compile(self, jobs, limit=None, targets=None):
        cmd = ["cmake", "--build", self.build, "-j", str(jobs), "--target"] + (targets or self.targets)
        try:
            return run_logged(cmd, os.path.join(self.home, "build.log"), limit) == 0
        except subprocess.TimeoutExpired:
            return False

    def suite(self, limit, rerun_failed=False, tests=None):
        """Runs the fast tests (or only the tests numbered in `tests`) in a PID
        namespace of their own: whatever a test leaves running ends with the
        namespace. True when all pass, None when the time limit ends them."""
        cmd = ["ctest", "--test-dir", self.build, "-j", str(self.args.jobs), "--stop-on-failure",
               "--no-tests=error"]
        if self.seconds:
            # ctest starts the tests of the highest cost first: the quickest
            # are given the highest, so that a failing test is met sooner.
            folder = os.path.join(self.build, "Testing", "Temporary")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "CTestCostData.txt"), "w") as f:
                for name, seconds in self.seconds.items():
                    f.write(f"{name} 1 {max(0.001, 1000.0 - seconds):.3f}\n")
                f.write("---\n")
        if tests is None:
            cmd += ["-LE", self.excluded_re, "-E", "_NOT_BUILT$"]
        else:
            cmd += ["-I", "0,0,0," + ",".join(str(n) for n in tests)]
        if rerun_failed:
            cmd.append("--rerun-failed")
        try:
            code = run_logged(in_namespace(self.home, self.args.work, cmd), os.path.join(self.home, "ctest.log"),
                              limit)
        except subprocess.TimeoutExpired:
            return None
        return code == 0

    def test_numbers(self):
        """{test name: its number in this build's list} (ctest -I takes numbers)."""
        listed = subprocess.run(["ctest", "--test-dir", self.build, "--show-only=json-v1"],
                                capture_output=True, check=True)
        return {t["name"]: k + 1 for k, t in enumerate(json.loads(listed.stdout)["tests"])}

    def run(self, mu, limit, tests=None, first=None):
        """Builds and tests one mutant: the whole fast suite, or only the
        tests named in `tests` (building only the programs that hold them).
        With `first`, the whole suite runs only if those tests pass."""
        path = os.path.join(self.tree, mu.path)
        with open(path, encoding="utf-8") as f:
            original = f.read()
        mutated = original[:mu.start] + mu.replacement + original[mu.end:]
        began = time.monotonic()
        try:
            with open(path, "w", encoding="utf-8") as f:
                f.write(mutated)
            passed = True
            if tests is None and first:
                passed = self.run_tests(first, limit)
                tests = None
            if passed:
                passed = self.run_tests(tests, limit)
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
        status = "no-build" if passed == "no-build" else "timeout" if passed is None else \
            "survived" if passed else "killed"
        return status, time.monotonic() - began

    def run_tests(self, tests, limit):
        """Builds what `tests` (None: the fast suite) need and runs them:
        True when all pass, False when one fails, None at the time limit,
        "no-build" when the build fails."""
        numbers = targets = None
        if tests is not None:
            if self.numbers is None:
                self.numbers = self.test_numbers()
            if all(t in self.numbers for t in tests):
                numbers = sorted(self.numbers[t] for t in tests)
                # The programs that hold those tests (a test that runs a script
                # needs only what every build has).
                targets = ["zeb"] + sorted({program for t, program in self.programs.items()
                                            if t in tests and program in self.targets})
        if not self.compile(self.args.jobs, limit, targets):
            return "no-build"
        return self.suite(limit, tests=numbers)


def in_namespace(home, work, cmd):
    """cmd run in a PID namespace of its own, with a fresh temporary folder
    (home/tmp, emptied first)."""
    # The temporary folder is the run's own too (a fresh one mounted over
    # it): the process ids that name the tests' scratch folders start
    # again from 1 in each namespace, and the workers run side by side.
    tmp = os.path.join(home, "tmp")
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
    return ns + ["bash", "-c", script, "suite", temp, tmp, os.path.realpath(work)] + cmd


def run_logged(cmd, log, limit=None):
    with open(log, "w") as out:
        proc = subprocess.Popen(cmd, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            return proc.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, 9)  # the session this call made for it: its id is the child's own
            proc.wait()
            raise


# ---------------------------------------------------------------- the coverage

# The coverage build: clang's source-based coverage, unoptimised, with the
# counters kept in a mapped file as the program runs ("continuous" mode), so
# that a process that ends by _exit or by a signal is counted too.
COVERAGE_FLAGS = ("-O0 -fprofile-instr-generate -fcoverage-mapping -mllvm -runtime-counter-relocation "
                  "-D_GLIBCXX_ASSERTIONS")
# Files that do not change what the tests see: an edit of the tool or of the
# documents keeps the coverage map.
NOT_COVERED = ("tools/mutate.py", "tools/mutation.conf", "tools/mutation_equivalents.txt")
# A line that holds any of these may act when the program is compiled, or
# outside every function's body: its mutants run the whole fast suite.
COMPILE_TIME_RE = re.compile(r"\b(constexpr|consteval|constinit|static_assert|template|enum|sizeof|alignof|"
                             r"alignas)\b|\w[\w:<>, ]*\s+\w+\s*\[[^\]]+\]\s*[;={]")


def coverage_map(args, snapshot, excluded, targets, sources):
    """Which fast tests execute each line of the mutated sources.

    Returns {"files": {file: {"lines": {line: [test, ...]}, "code": [line, ...]}},
    "tests": {test: {"program": ..., "seconds": ..., "passed": ...}}}: "code"
    holds every line that has code in a function's body (executed or not), and
    "lines" those that some test executes, with the tests that do. Made once
    per tree (kept in the work folder under the tree's hash)."""
    home = os.path.join(args.work, "coverage")
    digest = hashlib.sha256(excluded.encode())
    for rel in sorted(snapshot):
        if rel not in NOT_COVERED and not rel.endswith(".md"):
            digest.update(rel.encode() + b"\0" + snapshot[rel][0] + b"\0")
    key = digest.hexdigest()
    cache = os.path.join(home, "map.json")
    try:
        with open(cache) as f:
            cached = json.load(f)
        if cached.get("key") == key:
            print("mutate: the coverage map of this tree is there already", flush=True)
            return cached
    except (OSError, ValueError):
        pass
    began = time.monotonic()
    tree, build = os.path.join(home, "tree"), os.path.join(home, "build")
    os.makedirs(tree, exist_ok=True)
    sync_tree(tree, snapshot)
    flags = "-fprofile-instr-generate"
    configure = ["cmake", "-S", tree, "-B", build, "-DCMAKE_BUILD_TYPE=Coverage", "-DCMAKE_C_COMPILER=clang",
                 "-DCMAKE_CXX_COMPILER=clang++", f"-DCMAKE_CXX_FLAGS={COVERAGE_FLAGS}",
                 f"-DCMAKE_EXE_LINKER_FLAGS={flags}", f"-DCMAKE_SHARED_LINKER_FLAGS={flags}",
                 f"-DCMAKE_MODULE_LINKER_FLAGS={flags}"]
    if shutil.which("ccache"):
        configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
    if run_logged(configure, os.path.join(home, "configure.log")) != 0:
        sys.exit(f"mutate: the coverage build cannot be configured; see {home}/configure.log")
    cmd = ["cmake", "--build", build, "-j", str(args.workers * args.jobs), "--target"] + targets
    if run_logged(cmd, os.path.join(home, "build.log")) != 0:
        sys.exit(f"mutate: the coverage build fails; see {home}/build.log")
    listed = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], capture_output=True, check=True)
    tests = []
    for number, t in enumerate(json.loads(listed.stdout)["tests"], 1):
        labels = next((p["value"] for p in t.get("properties", []) if p["name"] == "LABELS"), [])
        if t["name"].endswith("_NOT_BUILT") or any(re.search(excluded, label) for label in labels):
            continue
        tests.append((number, t["name"], t.get("command", [""])[0]))
    zeb = os.path.join(build, "zeb")
    folders = [os.path.join(tree, os.path.normpath(f)) for f in sources]
    print(f"mutate: coverage build ready in {time.monotonic() - began:.0f} s; "
          f"running its {len(tests)} tests one by one", flush=True)

    slots = queue.Queue()
    for k in range(args.workers * args.jobs):
        slots.put(k)

    def one(test):
        number, name, program = test
        slot = slots.get()
        try:
            prof = os.path.join(home, "prof", str(number))
            shutil.rmtree(prof, ignore_errors=True)
            os.makedirs(prof)
            os.chmod(prof, 0o1777)  # some tests run programs as another user
            env = dict(os.environ, LLVM_PROFILE_FILE=os.path.join(prof, "%c%p.profraw"))
            run = in_namespace(os.path.join(home, f"slot{slot}"), args.work,
                               ["ctest", "--test-dir", build, "-I", f"{number},{number}", "--no-tests=error"])
            t0 = time.monotonic()
            with open(os.path.join(home, f"slot{slot}.log"), "w") as out:
                passed = subprocess.run(run, stdout=out, stderr=subprocess.STDOUT, env=env,
                                        start_new_session=True).returncode == 0
            seconds = time.monotonic() - t0
            raws = [os.path.join(prof, f) for f in os.listdir(prof) if f.endswith(".profraw")]
            executed, code = {}, {}
            # A process that cannot write its counters (a test that limits
            # the size of the files it writes) leaves a profile that cannot be
            # read: the test's coverage is then not known whole, and it runs
            # for every mutant that runs any test.
            whole = True
            if raws:
                data = os.path.join(prof, "all.profdata")
                merged = subprocess.run(["llvm-profdata", "merge", "-sparse", "-failure-mode=all", "-o", data] + raws,
                                        capture_output=True, text=True)
                whole = merged.returncode == 0 and "warning" not in merged.stderr
            if raws and os.path.exists(os.path.join(prof, "all.profdata")):
                objects = [program] + (["-object", zeb] if program != zeb else [])
                lcov = subprocess.run(["llvm-cov", "export", "-format=lcov", "-skip-functions", "-instr-profile",
                                       data] + objects + folders, capture_output=True, text=True)
                current = None
                for line in lcov.stdout.splitlines():
                    if line.startswith("SF:"):
                        path = os.path.realpath(line[3:])
                        current = os.path.relpath(path, os.path.realpath(tree))
                        executed.setdefault(current, set())
                        code.setdefault(current, set())
                    elif line.startswith("DA:") and current is not None:
                        at, count = line[3:].split(",")[:2]
                        code[current].add(int(at))
                        if int(count) > 0:
                            executed[current].add(int(at))
            shutil.rmtree(prof, ignore_errors=True)
            return name, os.path.basename(program), seconds, passed, whole and bool(raws), executed, code
        finally:
            slots.put(slot)

    files, info, failed = {}, {}, []
    with concurrent.futures.ThreadPoolExecutor(args.workers * args.jobs) as pool:
        for name, program, seconds, passed, whole, executed, code in pool.map(one, tests):
            info[name] = {"program": program, "seconds": round(seconds, 2), "passed": passed, "whole": whole}
            if not passed:
                failed.append(name)
            for rel, lines in code.items():
                entry = files.setdefault(rel, {"lines": {}, "code": set()})
                entry["code"] |= lines
                for at in executed[rel]:
                    entry["lines"].setdefault(str(at), []).append(name)
    for entry in files.values():
        entry["code"] = sorted(entry["code"])
    result = {"key": key, "files": files, "tests": info}
    with open(cache + ".new", "w") as f:
        json.dump(result, f)
    os.replace(cache + ".new", cache)
    print(f"mutate: coverage map made in {time.monotonic() - began:.0f} s "
          f"({len(files)} files; {len(failed)} tests failed in the coverage build"
          f"{': ' + ', '.join(failed[:5]) if failed else ''}; the coverage of "
          f"{sum(1 for t in info.values() if not t['whole'])} is not known whole; those and the failed ones "
          f"run for every mutant that runs tests)", flush=True)
    return result


def selection(cov, mu):
    """(tests, first) for one mutant: tests is None for the whole fast suite,
    [] when no test executes its line, else the names of those that do; first
    (with the whole suite) the tests that execute its line, run before the
    rest so that a kill is found sooner."""
    if cov is None:
        return None, None
    entry = cov["files"].get(mu.path)
    known = entry is not None and mu.line in entry["code_set"]
    # A test whose coverage may lack lines (its profile could not be read
    # whole, or it failed in the coverage build and so may have stopped
    # early) runs for every mutant that runs tests: started last (the slowest
    # last), it costs a killed mutant little. A test whose program is none of
    # ours (the layer check's script) runs nothing a mutant changes.
    incomplete = {name for name, t in cov["tests"].items()
                  if not (t["whole"] and t["passed"]) and t["program"] in cov["programs"]}
    executing = set(entry["lines"].get(str(mu.line), [])) if known else set()
    if not mu.path.endswith(".cpp") or mu.compile_time or COMPILE_TIME_RE.search(mu.line_text) or not known:
        return None, sorted(executing)
    return sorted(executing | incomplete), None


def survivor_entry(mu, status):
    change = mu.change if mu.index == 1 else f"{mu.change} ({mu.index})"
    note = "; executed by no test" if status == "unexecuted" else ""
    return f"\nfile: {mu.path}\nline: {mu.line_text}\nchange: {change}\nwhy: ?    (line {mu.line}{note})\n"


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
    parser.add_argument("--only", action="append",
                        help="only files whose path contains this (repeatable; --sample then samples these)")
    parser.add_argument("--grep", help="only mutants whose file, line or change matches this regular expression")
    parser.add_argument("--sample", type=int, help="run only this many mutants, chosen by --seed")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--shuffle", action="store_true",
                        help="run the mutants in the order of --seed's hash, not by file: a run stopped early "
                             "has run a sample of the whole")
    parser.add_argument("--workers", type=int, default=2, help="mutants built and tested at once")
    parser.add_argument("--jobs", type=int, default=1, help="compile and test jobs per worker")
    parser.add_argument("--timeout", type=float, help="seconds per mutant (default: from the unmutated run)")
    parser.add_argument("--work", default=os.path.join(ROOT, "build-mutate"))
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--report", help="also write the results here (JSON, rewritten as each mutant ends)")
    parser.add_argument("--survivors", help="append each survivor here as it is found (the equivalents list's form)")
    parser.add_argument("--resume", metavar="REPORT",
                        help="take the results of the mutants an earlier --report holds and run only the others "
                             "(a stopped run goes on; the report given may be --report itself)")
    parser.add_argument("--select", action="store_true",
                        help="run for each mutant only the tests that execute its line (from one coverage run "
                             "of the fast suite); a mutant that no test executes survives unbuilt")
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
    if args.shuffle:
        mutants = sample(mutants, len(mutants), args.seed)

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
    carried = []
    if args.resume and os.path.exists(args.resume):
        with open(args.resume) as f:
            earlier = {(e["file"], e["text"], e["change"], e["index"]): e["status"] for e in json.load(f)}
        carried = [(mu, earlier[(mu.path, mu.line_text, mu.change, mu.index)]) for mu in to_run
                   if (mu.path, mu.line_text, mu.change, mu.index) in earlier]
        done_ids = {id(mu) for mu, _ in carried}
        to_run = [mu for mu in to_run if id(mu) not in done_ids]
        print(f"mutate: {len(carried)} results taken from {args.resume}; {len(to_run)} mutants to run", flush=True)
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

    plans = {}
    if args.select:
        cov = coverage_map(args, snapshot, excluded, targets, sources)
        cov["programs"] = set(targets)
        for entry in cov["files"].values():
            entry["code_set"] = set(entry["code"])
        seconds = {name: t["seconds"] for name, t in cov["tests"].items()}
        for w in workers:
            w.programs = {name: t["program"] for name, t in cov["tests"].items()}
            w.seconds = seconds
        for mu in to_run:
            # The tests that end first run first: a kill is found sooner.
            chosen, first = selection(cov, mu)
            order = (lambda names: None if names is None else sorted(names, key=lambda t: seconds.get(t, 0)))
            plans[id(mu)] = (order(chosen), order(first))
        whole = sum(1 for mu in to_run if plans[id(mu)][0] is None)
        unrun = sum(1 for mu in to_run if plans[id(mu)][0] == [])
        print(f"mutate: {unrun} mutants are on lines no test executes; {whole} run the whole fast suite "
              f"(a header, a line outside a function's body or one that may act when compiled), "
              f"{sum(1 for mu in to_run if plans[id(mu)][1])} of them after the tests that execute their line; "
              f"{len(to_run) - whole - unrun} run the tests that execute their line", flush=True)

    work = queue.Queue()
    for number, mu in enumerate(to_run, 1):
        work.put((number, mu))
    results, lock = list(carried), threading.Lock()
    done = [0]

    def write_report():
        if args.report:
            with open(args.report + ".new", "w") as f:
                json.dump([{"file": mu.path, "line": mu.line, "text": mu.line_text, "change": mu.change,
                            "index": mu.index, "status": status} for mu, status in results], f, indent=1)
            os.replace(args.report + ".new", args.report)

    if args.survivors:
        with open(args.survivors, "w") as f:
            f.writelines(survivor_entry(mu, status) for mu, status in carried if status in ("survived", "unexecuted"))

    # A stop (SIGTERM, or ^C) lets each worker end the mutant it is on and
    # take no other: the report then holds every mutant run, and the
    # summary is printed (--resume goes on from there).
    stopping = threading.Event()

    def stop(signum, frame):
        if not stopping.is_set():
            print(f"mutate: stopping: the {len(workers)} mutants under way end first", flush=True)
        stopping.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def serve(worker):
        while not stopping.is_set():
            try:
                number, mu = work.get_nowait()
            except queue.Empty:
                return
            plan, first = plans.get(id(mu), (None, None))
            if plan == []:
                status, seconds = "unexecuted", 0.0
            else:
                status, seconds = worker.run(mu, limit, plan, first)
            with lock:
                done[0] += 1
                results.append((mu, status))
                tests = f", {len(first)} tests first" if first else "" if plan is None else f", {len(plan)} tests"
                print(f"[{done[0]}/{len(to_run)}] #{number} {status:10} {mu.describe()} ({seconds:.0f} s{tests})",
                      flush=True)
                write_report()
                if args.survivors and status in ("survived", "unexecuted"):
                    with open(args.survivors, "a") as f:
                        f.write(survivor_entry(mu, status))

    threads = [threading.Thread(target=serve, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        while t.is_alive():
            t.join(0.5)  # (a signal is handled between these waits)
    if stopping.is_set():
        print(f"mutate: stopped; {work.qsize()} mutants not run", flush=True)

    counts = {}
    for _, status in results:
        counts[status] = counts.get(status, 0) + 1
    killed = counts.get("killed", 0) + counts.get("timeout", 0)
    survived = [mu for mu, status in results if status in ("survived", "unexecuted")]
    survived.sort(key=lambda mu: (mu.path, mu.start))
    scored = killed + len(survived)
    print()
    print(f"mutants run: {len(results)}; did not build: {counts.get('no-build', 0)}; "
          f"killed: {killed} (of which by the time limit: {counts.get('timeout', 0)}); "
          f"survived: {len(survived)} (of which executed by no test: {counts.get('unexecuted', 0)}); "
          f"listed as equivalent: {listed}")
    if scored:
        print(f"score: {killed} of {scored} killed ({100.0 * killed / scored:.1f}%)")
    if survived:
        print("\nsurvivors (add a reviewed entry to "
              f"{os.path.relpath(equivalents_path, ROOT)} only if the change cannot be seen):")
        status_of = {id(mu): status for mu, status in results}
        for mu in survived:
            print(survivor_entry(mu, status_of[id(mu)]), end="")
    write_report()
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
