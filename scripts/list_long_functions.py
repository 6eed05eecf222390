#!/usr/bin/env python3
"""Lists the functions of the C++ sources that are longer than a limit.

A report, never a failure: it shows where a function has grown past what a
reader holds in mind at once, so that the next change splits it. A function
counts from the line where its signature starts to its closing brace.

Run:  python3 scripts/list_long_functions.py [--limit 100] [folder ...]
(folders default to library, apps, tools and bench under the project root).
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h", ".hpp", ".cc")
SCOPE_KEYWORDS = re.compile(r"\b(namespace|class|struct|union|enum)\b")
# A function body follows the parameter list and its qualifiers, or a
# constructor's initializer list, whose last member may be brace-initialised.
AFTER_PARAMETERS = re.compile(
    r"\)\s*(const|noexcept(\([^)]*\))?|override|final|mutable|&|&&|->\s*[\w:<>,\s*&]+)*\s*$")
INITIALIZER_LIST = re.compile(r"\)\s*:[^:]")
ACCESS_LABEL = re.compile(r"\s*(public|protected|private)\s*:(?!:)")
CONTROL_OR_LAMBDA = re.compile(r"(\b(if|for|while|switch|catch)\s*\(|\]\s*(\(|\{|$))")


def strip_code(text):
    """The text with comments, string and character literals and preprocessor
    lines blanked (newlines kept, so line numbers stay)."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A directive runs to the end of its line, continued by backslashes.
            while i < n and not (text[i] == "\n" and text[i - 1] != "\\"):
                out.append("\n" if text[i] == "\n" else " ")
                i += 1
            continue
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        raw = re.match(r'R"([^(\s]*)\(', text[i:i + 20])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            closing = ")" + raw.group(1) + '"'
            end = text.find(closing, i + raw.end())
            end = n if end < 0 else end + len(closing)
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c in "\"'":
            # A digit separator (1'000) is not a character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j, n - 1) + 1 - i))
            i = j + 1
            continue
        out.append(c)
        at_line_start = c == "\n" or (at_line_start and c in " \t")
        i += 1
    return "".join(out)


def function_name(header):
    """The name before the parameter list of a function header."""
    operator = re.search(r"([~\w:]*operator\s*(\(\)|[^\s(]+))\s*\(", header)
    if operator:
        return operator.group(1)
    depth = 0
    for k, c in enumerate(header):
        if c in "<":
            depth += 1
        elif c == ">":
            depth = max(0, depth - 1)
        elif c == "(" and depth == 0:
            names = re.findall(r"[~\w:]+(?:\s*operator\s*\S+)?", header[:k])
            return names[-1] if names else "?"
    return "?"


def long_functions(text, limit):
    """(first line, last line, name) of every function body longer than limit
    lines, in one source text."""
    code = strip_code(text)
    found = []
    # Each open scope: "scope" (namespace, class, extern block) or "other".
    scopes = []
    header_start = 0
    i, n = 0, len(code)
    while i < n:
        c = code[i]
        if c in ";":
            header_start = i + 1
        elif c == "}":
            if scopes:
                scopes.pop()
            header_start = i + 1
        elif c == "{":
            label = ACCESS_LABEL.match(code, header_start, i)
            if label:
                header_start = label.end()
            header = code[header_start:i]
            stripped = " ".join(header.split())
            is_function = bool(
                (AFTER_PARAMETERS.search(stripped) or
                 (INITIALIZER_LIST.search(stripped) and stripped.endswith("}")))
                and not CONTROL_OR_LAMBDA.search(stripped))
            if is_function:
                end = matching_brace(code, i)
                first = code.count("\n", 0, header_start + len(header) - len(header.lstrip())) + 1
                last = code.count("\n", 0, end) + 1
                if last - first + 1 > limit:
                    found.append((first, last, function_name(stripped)))
                i = end + 1
                header_start = i
                continue
            if SCOPE_KEYWORDS.search(stripped) or stripped.startswith("extern") or not stripped:
                scopes.append("scope")
                header_start = i + 1
            else:
                # A brace initialiser at namespace or class level (a table, a
                # member's default): skipped whole, the header goes on after it.
                i = matching_brace(code, i) + 1
                continue
        i += 1
    return found


def matching_brace(code, open_index):
    depth = 0
    for k in range(open_index, len(code)):
        if code[k] == "{":
            depth += 1
        elif code[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    return len(code) - 1


def source_files(folders):
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(root, name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=int, default=100)
    parser.add_argument("folders", nargs="*")
    arguments = parser.parse_args()
    project = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folders = arguments.folders or [os.path.join(project, f) for f in ("library", "apps", "tools", "bench")]
    rows = []
    for path in source_files(folders):
        with open(path, encoding="utf-8", errors="replace") as source:
            for first, last, name in long_functions(source.read(), arguments.limit):
                rows.append((last - first + 1, os.path.relpath(path, project), first, name))
    rows.sort(key=lambda row: (-row[0], row[1]))
    print(f"Functions over {arguments.limit} lines: {len(rows)}")
    for length, path, first, name in rows:
        print(f"  {length:4d}  {path}:{first}  {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
