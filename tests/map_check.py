#!/usr/bin/env python3
"""Checks that tests/README.md names every test: each test function of tests/tst_*.cpp and
tests/win/tst_*.cpp (as `tst_x::name`, or as `name` after it in the same cell) and each scenario
of tests/e2e/run and tests/win/e2e (as `name`). Prints what it leaves out; fails when anything is."""
import pathlib
import re
import sys

tests = pathlib.Path(__file__).resolve().parent
SPECIAL = {"initTestCase", "cleanupTestCase", "init", "cleanup"}


def test_functions(source):
    """The test functions of a Qt Test source: the slots after "private slots:", bar the _data ones."""
    text = source.read_text(encoding="utf-8")
    slots = text.split("private slots:", 1)
    if len(slots) < 2:
        return []
    names = re.findall(r"^    void (\w+)\(\)", slots[1], re.M)
    return [n for n in names if n not in SPECIAL and not n.endswith("_data")]


def scenarios(script):
    return re.findall(r"^scenario_(\w+)\(\)", script.read_text(encoding="utf-8"), re.M)


def named(readme):
    """The (program, function) pairs and the bare names that the map names in backticks."""
    pairs, bare = set(), set()
    for line in readme.splitlines():
        for cell in line.split("|"):
            program = None
            for token in re.findall(r"`([^`]+)`", cell):
                qualified = re.fullmatch(r"((?:win/)?tst_\w+)::(\w+)", token)
                if qualified:
                    program = qualified.group(1)
                    pairs.add((program, qualified.group(2)))
                elif re.fullmatch(r"\w+", token):
                    bare.add(token)
                    if program:
                        pairs.add((program, token))
    return pairs, bare


def main():
    pairs, bare = named((tests / "README.md").read_text(encoding="utf-8"))
    missing = []
    for folder, prefix in ((tests, ""), (tests / "win", "win/")):
        for source in sorted(folder.glob("tst_*.cpp")):
            program = prefix + source.stem
            missing += [f"{program}::{f}" for f in test_functions(source) if (program, f) not in pairs]
    for script, label in ((tests / "e2e" / "run", "e2e"), (tests / "win" / "e2e", "win/e2e")):
        missing += [f"{label} scenario {s}" for s in scenarios(script) if s not in bare]
    for name in missing:
        print(f"tests/README.md does not name {name}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
