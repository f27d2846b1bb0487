#!/usr/bin/env python3
"""Reads the tables of floormap's Windows Installer package back with msiinfo
and checks what Wine does not enforce or show.

    msitables.py PACKAGE.msi PORTABLE-FOLDER VERSION

- msi_per_machine: installed for all users (ALLUSERS=1, no per-user bit in
  the summary), 64-bit, into Program Files\\Floormap;
- msi_files: the files are those of the portable folder plus an empty
  "sys.ini", each where the folder has it; the plan and the layout, and only
  they, are permanent and never overwritten;
- msi_upgrade: the version, and a major upgrade that removes any older
  installed version of the same upgrade code before it installs;
- msi_shortcut: the Start-menu shortcut "Floormap" to floormap.exe, not
  advertised, with the program's icon; the same icon in Apps & features;
- msi_editors: the public, secure property EDITORS, by default the built-in
  Users group by SID, and the MsiLockPermissionsEx rows on "sys.ini": for
  each form of EDITORS exactly one row's condition holds, and its SDDL (with
  EDITORS put in) gives SYSTEM and Administrators full control, the editors
  read and write and everyone else at most read; no LockPermissions table,
  which Windows Installer refuses beside MsiLockPermissionsEx.

Prints "ok NAME" or "FAIL NAME: reason" per check; exits 1 when any failed.
"""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent
USERS = "S-1-5-32-545"
PERMANENT, NEVER_OVERWRITE, BIT64 = 16, 128, 256
PER_USER_WORD_COUNT = 8

# EDITORS as an administrator may give it, and the trustee the rights go to.
EDITORS_CASES = [
    (USERS, "BU"),
    ("S-1-5-21-1004336348-1177238915-682003330-1013", "S-1-5-21-1004336348-1177238915-682003330-1013"),
    ("s-1-5-32-547", "s-1-5-32-547"),
    ("LAB\\RoomAdmins", "<LAB\\RoomAdmins>"),
    ("RoomAdmins", "<RoomAdmins>"),
    ("", None),
]

failed = False


def result(name, problems):
    global failed
    if problems:
        failed = True
        print(f"FAIL {name}: {'; '.join(problems)}")
    else:
        print(f"ok {name}")


class Package:
    def __init__(self, path):
        self.path = str(Path(path).resolve())
        self.tables = set(run("msiinfo", "tables", self.path).split())

    def rows(self, table):
        """The rows of a table as dictionaries by column name ([] when there is no such table)."""
        if table not in self.tables:
            return []
        lines = run("msiinfo", "export", self.path, table).replace("\r\n", "\n").split("\n")
        columns = lines[0].split("\t")
        return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]

    def property(self, name):
        return next((r["Value"] for r in self.rows("Property") if r["Property"] == name), None)


def run(*command):
    # An export of a table with binary columns writes their streams to files in the working folder.
    with tempfile.TemporaryDirectory() as scratch:
        return subprocess.run(command, check=True, capture_output=True, text=True, cwd=scratch).stdout


# ---------------------------------------------------------------- conditions

TOKEN = re.compile(r'\s*(?:(?P<string>"[^"]*")|(?P<op>~<<|<<|<>|~=|=|\(|\))|(?P<word>[A-Za-z_][A-Za-z0-9_.]*))')


def condition_holds(text, properties):
    """Evaluates the part of Windows Installer's condition syntax that the
    package uses: properties, strings, = <> << (~ for any letter case), AND,
    OR, NOT and parentheses. A property alone holds when it is not empty."""
    tokens = []
    at = 0
    while at < len(text.rstrip()):
        match = TOKEN.match(text, at)
        if not match:
            raise ValueError(f"cannot read the condition {text!r} at {at}")
        tokens.append(match.group("string") or match.group("op") or match.group("word"))
        at = match.end()
    pos = 0

    def peek():
        return tokens[pos] if pos < len(tokens) else None

    def take():
        nonlocal pos
        pos += 1
        return tokens[pos - 1]

    def value():
        token = take()
        return token[1:-1] if token.startswith('"') else properties.get(token, "")

    def factor():
        if peek() == "NOT":
            take()
            return not factor()
        if peek() == "(":
            take()
            held = expression()
            if take() != ")":
                raise ValueError(f"unbalanced parentheses in {text!r}")
            return held
        left = value()
        if peek() in ("=", "<>", "<<", "~<<", "~="):
            op = take()
            right = value()
            if op.startswith("~"):
                left, right, op = left.lower(), right.lower(), op[1:]
            return {"=": left == right, "<>": left != right, "<<": left.startswith(right)}[op]
        return left != ""

    def term():
        held = factor()
        while peek() == "AND":
            take()
            held = factor() and held
        return held

    def expression():
        held = term()
        while peek() == "OR":
            take()
            held = term() or held
        return held

    held = expression()
    if pos != len(tokens):
        raise ValueError(f"cannot read the end of the condition {text!r}")
    return held


def aces(sddl):
    """Returns the protection flags of the DACL and its ACEs as (type, rights, trustee)."""
    match = re.fullmatch(r"D:([A-Z]*)((?:\([^()]*\))+)", sddl)
    if not match:
        raise ValueError(f"not a DACL: {sddl}")
    found = []
    for ace in re.findall(r"\(([^()]*)\)", match.group(2)):
        kind, flags, rights, _, _, trustee = ace.split(";")
        if flags:
            raise ValueError(f"an ACE with inheritance flags: {ace}")
        found.append((kind, rights, trustee))
    return match.group(1), found


# ---------------------------------------------------------------- checks

def check_per_machine(msi):
    problems = []
    if msi.property("ALLUSERS") != "1":
        problems.append(f"ALLUSERS is {msi.property('ALLUSERS')!r}, not 1")
    if msi.property("MSIINSTALLPERUSER"):
        problems.append("MSIINSTALLPERUSER is set")
    summary = run("msiinfo", "suminfo", msi.path)
    word_count = int(re.search(r"^Source: (\d+)", summary, re.M).group(1))
    if word_count & PER_USER_WORD_COUNT:
        problems.append("the summary asks for no elevation, as a per-user package does")
    if not re.search(r"^Template: x64;", summary, re.M):
        problems.append("the package is not for x64")
    directories = {r["Directory"]: r for r in msi.rows("Directory")}
    install = directories.get("INSTALLDIR", {})
    if install.get("Directory_Parent") != "ProgramFiles64Folder" or install.get("DefaultDir") != "Floormap":
        problems.append(f"INSTALLDIR is {install}, not Floormap in ProgramFiles64Folder")
    narrow = [r["Component"] for r in msi.rows("Component") if not int(r["Attributes"]) & BIT64]
    if narrow:
        problems.append(f"32-bit components {narrow}")
    return problems


def install_paths(msi):
    """Maps each File key to its path below INSTALLDIR ("" for files outside it)."""
    directories = {r["Directory"]: r for r in msi.rows("Directory")}

    def path(directory):
        if directory == "INSTALLDIR":
            return ""
        if directory not in directories or not directories[directory]["Directory_Parent"]:
            return None
        row = directories[directory]
        parent = path(row["Directory_Parent"])
        name = row["DefaultDir"].split(":")[-1].split("|")[-1]
        if parent is None:
            return None
        return parent if name == "." else f"{parent}{name}/"

    components = {r["Component"]: r for r in msi.rows("Component")}
    found = {}
    for row in msi.rows("File"):
        folder = path(components[row["Component_"]]["Directory_"])
        name = row["FileName"].split("|")[-1]
        found[row["File"]] = None if folder is None else folder + name
    return found


def check_files(msi, folder):
    problems = []
    paths = install_paths(msi)
    files = {r["File"]: r for r in msi.rows("File")}
    packed = {paths[key]: int(row["FileSize"]) for key, row in files.items()}
    expected = {str(p.relative_to(folder)).replace(os.sep, "/"): p.stat().st_size
                for p in sorted(folder.rglob("*")) if p.is_file()}
    expected["sys.ini"] = 0
    if packed != expected:
        missing = sorted(set(expected) - set(packed))
        extra = sorted(set(packed) - set(expected))
        sizes = sorted(p for p in set(packed) & set(expected) if packed[p] != expected[p])
        problems.append(f"files missing {missing}, extra {extra}, of another size {sizes}")
    components = {r["Component"]: r for r in msi.rows("Component")}
    keep = PERMANENT | NEVER_OVERWRITE
    for key, row in files.items():
        attributes = int(components[row["Component_"]]["Attributes"])
        kept = attributes & keep
        if paths[key] in ("map.bmp", "sys.ini"):
            if kept != keep:
                problems.append(f"the component of {paths[key]} is not permanent and never overwritten")
            if components[row["Component_"]]["KeyPath"] != key:
                problems.append(f"{paths[key]} is not the key path of its component")
        elif kept:
            problems.append(f"the component of {paths[key]} stays on uninstall or upgrade")
    return problems


def check_upgrade(msi, version):
    problems = []
    if msi.property("ProductVersion") != version:
        problems.append(f"ProductVersion {msi.property('ProductVersion')!r}, expected {version!r}")
    code = msi.property("UpgradeCode") or ""
    if not re.fullmatch(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}", code):
        problems.append(f"UpgradeCode {code!r} is no GUID")
    secure = (msi.property("SecureCustomProperties") or "").split(";")
    # The row that finds older versions: no lower bound, this version excluded, not only detected.
    older = [r for r in msi.rows("Upgrade")
             if r["UpgradeCode"] == code and not r["VersionMin"] and r["VersionMax"] == version
             and not int(r["Attributes"]) & (2 | 0x200)]
    if len(older) != 1:
        problems.append(f"no single Upgrade row removes the older versions: {msi.rows('Upgrade')}")
    elif older[0]["ActionProperty"] not in secure:
        problems.append(f"{older[0]['ActionProperty']} is not a secure property")
    sequence = {r["Action"]: int(r["Sequence"]) for r in msi.rows("InstallExecuteSequence")}
    if not ("RemoveExistingProducts" in sequence and "InstallValidate" in sequence and "InstallInitialize" in sequence
            and sequence["InstallValidate"] < sequence["RemoveExistingProducts"] < sequence["InstallInitialize"]):
        problems.append("RemoveExistingProducts is not between InstallValidate and InstallInitialize")
    if "FindRelatedProducts" not in sequence:
        problems.append("FindRelatedProducts is not in the sequence")
    return problems


def check_shortcut(msi):
    problems = []
    exe = [r["File"] for r in msi.rows("File") if r["FileName"].split("|")[-1] == "floormap.exe"]
    shortcuts = msi.rows("Shortcut")
    if len(shortcuts) != 1 or len(exe) != 1:
        return [f"{len(shortcuts)} shortcuts and {len(exe)} floormap.exe files, expected one of each"]
    shortcut = shortcuts[0]
    if shortcut["Directory_"] != "ProgramMenuFolder" or shortcut["Name"].split("|")[-1] != "Floormap":
        problems.append(f"the shortcut is {shortcut['Name']!r} in {shortcut['Directory_']}")
    if shortcut["Target"] != f"[#{exe[0]}]":
        problems.append(f"the shortcut's target is {shortcut['Target']!r}, not floormap.exe (an advertised one names a feature)")
    if shortcut["WkDir"] != "INSTALLDIR":
        problems.append(f"the shortcut starts in {shortcut['WkDir']!r}")
    icons = {r["Name"] for r in msi.rows("Icon")}
    if shortcut["Icon_"] not in icons:
        problems.append(f"the shortcut's icon {shortcut['Icon_']!r} is not in the Icon table")
    if msi.property("ARPPRODUCTICON") not in icons:
        problems.append(f"ARPPRODUCTICON {msi.property('ARPPRODUCTICON')!r} is not in the Icon table")
    for name in icons:
        stream = subprocess.run(["msiinfo", "extract", msi.path, f"Icon.{name}"], capture_output=True, check=True).stdout
        if stream != (SOURCE / "assets" / "floormap.ico").read_bytes():
            problems.append(f"the icon {name} is not assets/floormap.ico")
    return problems


def check_editors(msi):
    problems = []
    if msi.property("EDITORS") != USERS:
        problems.append(f"EDITORS is {msi.property('EDITORS')!r} by default, not {USERS}")
    if "EDITORS" not in (msi.property("SecureCustomProperties") or "").split(";"):
        problems.append("EDITORS is not a secure property")
    if "LockPermissions" in msi.tables:
        problems.append("the package has a LockPermissions table too")
    layout = [r["File"] for r in msi.rows("File") if r["FileName"].split("|")[-1] == "sys.ini"]
    rows = msi.rows("MsiLockPermissionsEx")
    if not rows:
        return problems + ["no MsiLockPermissionsEx rows"]
    others = [r for r in rows if r["Table"] != "File" or [r["LockObject"]] != layout]
    if others:
        problems.append(f"rows for other objects than sys.ini: {others}")
    for editors, trustee in EDITORS_CASES:
        held = [r for r in rows if condition_holds(r["Condition"], {"EDITORS": editors})]
        if len(held) != 1:
            problems.append(f"EDITORS={editors!r}: {len(held)} rows hold, {[r['MsiLockPermissionsEx'] for r in held]}")
            continue
        sddl = held[0]["SDDLText"].replace("[EDITORS]", editors)
        try:
            protection, entries = aces(sddl)
        except ValueError as error:
            problems.append(f"EDITORS={editors!r}: {error}")
            continue
        if "P" not in protection:
            problems.append(f"EDITORS={editors!r}: the DACL takes the folder's entries: {sddl}")
        for admin in ("SY", "BA"):
            if ("A", "FA", admin) not in entries:
                problems.append(f"EDITORS={editors!r}: {admin} lacks full control: {sddl}")
        writers = {t for kind, rights, t in entries if kind == "A" and rights != "FR" and t not in ("SY", "BA")}
        if writers != ({trustee} if trustee else set()):
            problems.append(f"EDITORS={editors!r}: {sorted(writers)} may write, expected {trustee}: {sddl}")
        if trustee and ("A", "FRFWSD", trustee) not in entries:
            problems.append(f"EDITORS={editors!r}: {trustee} may not read, write and replace: {sddl}")
        if ("A", "FR", "BU") not in entries and trustee != "BU":
            problems.append(f"EDITORS={editors!r}: Users may not read the layout: {sddl}")
        if any(kind != "A" for kind, _, _ in entries):
            problems.append(f"EDITORS={editors!r}: entries that are not grants: {sddl}")
    return problems


def main():
    if len(sys.argv) != 4:
        print(f"usage: {sys.argv[0]} PACKAGE.msi PORTABLE-FOLDER VERSION", file=sys.stderr)
        sys.exit(2)
    msi = Package(sys.argv[1])
    result("msi_per_machine", check_per_machine(msi))
    result("msi_files", check_files(msi, Path(sys.argv[2])))
    result("msi_upgrade", check_upgrade(msi, sys.argv[3]))
    result("msi_shortcut", check_shortcut(msi))
    result("msi_editors", check_editors(msi))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
