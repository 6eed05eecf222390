#!/usr/bin/env python3
"""The README's first command, then `cmake --install build --prefix <folder>`:
the build scripts/run-example.sh makes must hold everything the install puts
in place, or the install fails half-way.

Configures the project in a scratch folder as run-example.sh configures it,
asks CMake (its file API) for the targets, their dependencies and the install
rules, and checks that every installed target, and every installed file a
build step makes, is built by the targets run-example.sh builds. Reads the
configure and build commands from run-example.sh itself, so that the check
follows the script as written.

Usage: example_build_installs.py <project source folder>
"""

import glob
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile


def example_commands(source):
    """The configure options and the targets of run-example.sh's cmake commands."""
    with open(os.path.join(source, "scripts", "run-example.sh"), encoding="utf-8") as script:
        text = script.read()
    configure = re.search(r"^cmake -S \. -B build(.*)$", text, re.MULTILINE)
    build = re.search(r"^cmake --build build .*--target (.*)$", text, re.MULTILINE)
    if not configure or not build:
        sys.exit("FAILED: run-example.sh has no 'cmake -S . -B build' or 'cmake --build build ... --target' line")
    return shlex.split(configure.group(1)), shlex.split(build.group(1))


def configure(source, scratch, options):
    query = os.path.join(scratch, ".cmake", "api", "v1", "query")
    os.makedirs(query, exist_ok=True)
    open(os.path.join(query, "codemodel-v2"), "w", encoding="utf-8").close()
    done = subprocess.run(["cmake", "-S", source, "-B", scratch] + options, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("FAILED: configuring as run-example.sh does\n" + done.stdout + done.stderr)


def read_reply(scratch):
    """The targets by id, and the installers, of the file API's reply."""
    reply = os.path.join(scratch, ".cmake", "api", "v1", "reply")
    with open(glob.glob(os.path.join(reply, "codemodel-v2-*.json"))[0], encoding="utf-8") as index:
        configuration = json.load(index)["configurations"][0]
    targets = {}
    for reference in configuration["targets"]:
        with open(os.path.join(reply, reference["jsonFile"]), encoding="utf-8") as target:
            targets[reference["id"]] = json.load(target)
    installers = []
    for directory in configuration["directories"]:
        with open(os.path.join(reply, directory["jsonFile"]), encoding="utf-8") as listing:
            installers += json.load(listing).get("installers", [])
    return targets, installers


def closure(targets, names):
    """The ids of the targets `names` and of everything they depend on."""
    pending = [target_id for target_id, target in targets.items() if target["name"] in names]
    built = set()
    while pending:
        target_id = pending.pop()
        if target_id not in built:
            built.add(target_id)
            pending += [dependency["id"] for dependency in targets[target_id].get("dependencies", [])]
    return built


def maker_of(targets, path):
    """The id of the target whose build step makes the file `path`, or None."""
    for target_id, target in targets.items():
        for built in target.get("sources", []):
            if built["path"] in (path, path + ".rule"):
                return target_id
    return None


def main(arguments):
    source = os.path.abspath(arguments[1])
    options, names = example_commands(source)
    with tempfile.TemporaryDirectory() as scratch:
        configure(source, scratch, options)
        targets, installers = read_reply(scratch)
        return check(targets, installers, names, scratch)


def check(targets, installers, names, scratch):
    built = closure(targets, names)
    missing = []
    for installer in installers:
        if installer["type"] == "target" and installer["targetId"] not in built:
            missing.append(targets[installer["targetId"]]["name"])
        if installer["type"] == "file":
            for path in installer["paths"]:
                path = path if isinstance(path, str) else path["from"]
                made_by = maker_of(targets, os.path.join(scratch, path) if not os.path.isabs(path) else path)
                if made_by is not None and made_by not in built:
                    missing.append(f"{path} ({targets[made_by]['name']})")
    if missing:
        print("FAILED: the install puts in place what run-example.sh (--target " + " ".join(names) +
              ") does not build: " + ", ".join(sorted(set(missing))), file=sys.stderr)
        return 1
    print("run-example.sh builds everything the install puts in place")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
