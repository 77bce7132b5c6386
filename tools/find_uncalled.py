#!/usr/bin/env python3
"""Lists the functions declared in the project's headers that nothing calls, or only the tests.

    python3 tools/find_uncalled.py [--by-includes] [--root .]

A declaration counts as used where its name appears as a word in any source under src/, simulator/,
bench/, tests/, fuzz/ or tools/ (comments left out, strings kept, so calls by name count), other
than at a declaration or definition of that name. A static member named with another project
class in front (Other::name) is not a use of this one. With --by-includes a use counts only in
a file that includes the header, directly or not, which tells apart functions of the same name in
unrelated classes but misses uses through the precompiled header.

Left out as called from elsewhere: virtual functions and overrides, signals, slots, Q_INVOKABLE,
operators, constructors and destructors, deleted functions and names templates call (begin, end,
size, PrintTo, qHash...). The answer is a list to check by hand, not a verdict: a name shared
with Qt or the standard library hides an uncalled function, and a use in a lambda's own
definition line is one the tool cannot see.

Each line: "none" or "tests", the access, the declaration's place, the function and up to six uses.
Needs Universal Ctags.
"""

import argparse
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

ROOTS = ["src", "simulator", "bench", "tests", "fuzz", "tools"]
EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".mm")
TEMPLATE_NAMES = {"PrintTo", "qHash", "swap", "begin", "end", "cbegin", "cend", "size", "empty", "data", "get",
                  "push_back", "hash", "main", "tuple_size"}
LEFT_OUT_PREFIXES = ("operator", "~", "__anon", "await_", "Q_DECLARE")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def source_files():
    return [os.path.join(d, f) for r in ROOTS for d, _, fs in os.walk(r) for f in fs if f.endswith(EXTENSIONS)]


def read_without_comments(files):
    texts = {}
    for f in files:
        with open(f, encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        # A comment becomes as many line breaks as it held, so line numbers stay.
        texts[f] = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text).split("\n")
    return texts


def ctags(files):
    command = ["ctags", "--output-format=json", "--kinds-C++=+p", "--fields=+nKSsaeZp", "--fields-C++=+{properties}",
               "-f", "-"] + files
    out = subprocess.run(command, capture_output=True, text=True, check=True).stdout
    return [json.loads(line) for line in out.splitlines() if line.startswith("{")]


def section_of(lines, line):
    """The access section in force at a line of a class: public, private, protected, slots or signals."""
    depth = 0
    for i in range(line - 2, -1, -1):
        s = lines[i].strip()
        depth += s.count("}") - s.count("{")
        if depth < 0:
            return "public"
        if depth == 0:
            if re.match(r"(signals|Q_SIGNALS)\s*:", s):
                return "signals"
            m = re.match(r"(public|private|protected)?\s*(slots|Q_SLOTS)?\s*:\s*$", s)
            if m and (m.group(1) or m.group(2)):
                return "slots" if m.group(2) else m.group(1)
    return "public"


def declarations(tags, texts):
    sites = defaultdict(set)
    found = []
    for t in tags:
        if t.get("kind") not in ("function", "prototype"):
            continue
        name, path, line = t["name"], t["path"], t["line"]
        sites[name].add((path, line))
        if not path.endswith((".h", ".hpp")) or path.startswith(("tests/", "fuzz/", "tools/")):
            continue
        scope = t.get("scope", "")
        if name.startswith(LEFT_OUT_PREFIXES) or name in TEMPLATE_NAMES or scope.split("::")[-1] == name:
            continue
        lines = texts[path]
        text, j = lines[line - 1], line - 1
        while not re.search(r"[;{]", text) and j + 1 < len(lines) and j < line + 8:
            j += 1
            text += " " + lines[j]
        if "virtual" in t.get("properties", "") or re.search(r"\b(override|final|virtual|Q_INVOKABLE)\b", text):
            continue
        if re.search(r"=\s*delete", text):
            continue
        member = t.get("scopeKind") in ("class", "struct", "union")
        section = section_of(lines, line) if member else "public"
        if section in ("slots", "signals"):
            continue
        found.append({"name": name, "path": path, "line": line, "scope": scope, "signature": t.get("signature", ""),
                      "access": t.get("access") or section,
                      "static": member and bool(re.search(r"\bstatic\b", text))})
    return found, sites


def uses_by_name(texts, names, sites):
    uses = defaultdict(list)
    for f, lines in texts.items():
        for i, text in enumerate(lines, 1):
            seen = defaultdict(int)
            for m in WORD.finditer(text):
                w = m.group(0)
                if w not in names:
                    continue
                seen[w] += 1
                # The first mention on a declaring line is the declaration; later ones are uses.
                if seen[w] == 1 and (f, i) in sites[w]:
                    continue
                uses[w].append((f, i))
    return uses


def include_closure(texts):
    direct = {}
    for f, lines in texts.items():
        found = set()
        for text in lines:
            m = INCLUDE.match(text)
            if not m:
                continue
            target = m.group(1)
            for candidate in (os.path.normpath(os.path.join(os.path.dirname(f), target)), os.path.join("src", target),
                              os.path.join("tests", target), os.path.join("simulator", target), target):
                if candidate in texts:
                    found.add(candidate)
                    break
        direct[f] = found
    closure = {}

    def sees(f):
        if f not in closure:
            reached, stack = {f}, [f]
            while stack:
                for h in direct.get(stack.pop(), ()):
                    if h not in reached:
                        reached.add(h)
                        stack.append(h)
            closure[f] = reached
        return closure[f]

    return sees


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", default=".", help="the source tree (default: the current folder)")
    parser.add_argument("--by-includes", action="store_true", help="count a use only where the header is included")
    args = parser.parse_args()
    os.chdir(args.root)

    files = source_files()
    texts = read_without_comments(files)
    tags = ctags(files)
    class_names = {t["name"] for t in tags if t.get("kind") in ("class", "struct")}
    decls, sites = declarations(tags, texts)
    uses = uses_by_name(texts, {d["name"] for d in decls}, sites)
    sees = include_closure(texts) if args.by_includes else None

    def real_uses(d):
        found = uses[d["name"]]
        if d["static"] and d["scope"]:
            cls = d["scope"].split("::")[-1]
            base = os.path.splitext(d["path"])[0]
            kept = []
            for f, i in found:
                text = texts[f][i - 1]
                qualifiers = re.findall(r"\b([A-Za-z_][A-Za-z0-9_]*)::" + re.escape(d["name"]) + r"\b", text)
                # Another project class's function of the same name; an alias may still stand for this one.
                if f.startswith(base) or cls in qualifiers or not qualifiers or \
                        any(q not in class_names for q in qualifiers):
                    kept.append((f, i))
            found = kept
        if sees:
            found = [(f, i) for f, i in found if d["path"] in sees(f)]
        return found

    for d in sorted(decls, key=lambda d: (d["path"], d["line"])):
        found = real_uses(d)
        if not found:
            kind = "none"
        elif all(f.startswith("tests/") for f, _ in found):
            kind = "tests"
        else:
            continue
        where = ",".join(f"{f}:{i}" for f, i in found[:6])
        print(f"{kind}\t{d['access']}\t{d['path']}:{d['line']}\t{d['scope']}::{d['name']}{d['signature']}\t{where}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
