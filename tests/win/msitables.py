#!/usr/bin/env python3
"""Reads the tables of floormap's Windows Installer package back with msiinfo
and checks what Wine does not enforce or show.

    msitables.py PACKAGE.msi PORTABLE-FOLDER VERSION

- msi_per_machine: installed for all users (ALLUSERS=1, no per-user bit in
  the summary), 64-bit, into Program Files\\Floormap;
- msi_files: the files are those of the portable folder, each where the
  folder has it, and an empty "sys.ini" in ProgramData\\Floormap; the plan
  and the layout, and only they, are permanent and never overwritten;
- msi_upgrade: the version, and a major upgrade that removes any older
  installed version of the same upgrade code, and another build of this
  version, before it installs;
- msi_shortcut: the Start-menu shortcut "Floormap" to floormap.exe, not
  advertised, with the program's icon; the same icon in Apps & features;
- msi_layout: the public, secure property EDITORS, empty by default (only
  administrators change the layout); no permission table
  (MsiLockPermissionsEx takes no property): the check before anything
  changes (a function of the DLL in the Binary table, the one scripts/windows
  built), then the custom actions, deferred, run as the system account, each
  failing the installation when it fails, after the files are in place. For
  each form of EDITORS (one name or SID, two, none) and each kind of run (a
  first install, into the default folder or one the command line gives; an
  install over a layout's folder kept from before; an upgrade of a copy in
  the default folder, in one kept in the registry, or beside a copy that
  kept none; a repair, there and in a kept folder; an uninstall), the
  actions whose conditions hold are run on paper in their order, the
  property actions among them, with their command lines formatted as
  Windows Installer does and split as Windows programs split them: where
  the layout's folder is new or EDITORS given, icacls saves the folder's
  permissions first, into the program's folder of that run, a rollback
  restores them and the end of the installation forgets the saved copy; icacls
  leaves the layout's folder taking nothing from ProgramData, owned by
  Administrators, SYSTEM and Administrators with full control, Users
  reading, the editors making files in it and changing its files but
  neither deleting nor taking over the folder, and nobody else a right to
  change anything; elsewhere no permission is touched. The link from
  sys.ini in the program's folder of that run to the layout is made last at every run
  but an uninstall, whose RemoveFile row takes the link away with the
  program.
- msi_install_folder: the folder of an install is kept in the 64-bit
  HKLM\\SOFTWARE\\Floormap InstallDir with the program and read back before
  the folders are resolved, in both sequences, as is the folder of an
  installed copy's floormap.exe (by its component); for each kept folder,
  installed copy and command line's INSTALLDIR, the actions run on paper put
  the files where the command line says, else where the kept folder says,
  else beside the installed copy, else in the default; ARPINSTALLLOCATION is set to the resolved INSTALLDIR before the
  product is registered; Apps & features offers no Modify;
- msi_windows_version: the build number read from the registry before the
  launch conditions, which refuse every build below 17763 (Windows 10 1809)
  or none at all, with a message that says so, and take 17763 and later and
  any installed copy;
- msi_licences: licenses/ in the portable folder holds the program's LICENSE,
  the full LGPL-3 and GPL-3, and an index that names, for every DLL of the
  folder, a file that holds its licence (Qt's LGPL, GCC's runtime library
  exception, winpthreads'); the zip and the package hold the same files.

Prints "ok NAME" or "FAIL NAME: reason" per check; exits 1 when any failed.
"""

import os
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent.parent
USERS = "S-1-5-32-545"
PERMANENT, NEVER_OVERWRITE, BIT64 = 16, 128, 256
PER_USER_WORD_COUNT = 8

# EDITORS as an administrator may give it, and the trustee the rights go to
# (LayoutCheck grants a name by its SID; as a name here, it shows the same).
EDITORS_CASES = [
    (USERS, "*" + USERS),
    ("S-1-5-21-1004336348-1177238915-682003330-1013", "*S-1-5-21-1004336348-1177238915-682003330-1013"),
    ("s-1-5-32-547", "*s-1-5-32-547"),
    ("LAB\\RoomAdmins", "LAB\\RoomAdmins"),
    ("LAB\\Room Admins", "LAB\\Room Admins"),
    ("RoomAdmins", "RoomAdmins"),
    ("", None),
    (" ; ;", None),     # names nobody: no EDITORS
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

TOKEN = re.compile(r'\s*(?:(?P<string>"[^"]*")|(?P<number>-?[0-9]+)|(?P<op>~<<|<<|<>|>=|<=|>|<|~=|=|\(|\))'
                   r'|(?P<word>[A-Za-z_][A-Za-z0-9_.]*))')
ORDER = {">=": lambda a, b: a >= b, "<=": lambda a, b: a <= b, ">": lambda a, b: a > b, "<": lambda a, b: a < b}


def as_integer(text):
    return int(text) if re.fullmatch(r"-?[0-9]+", text) else None


def condition_holds(text, properties):
    """Evaluates the part of Windows Installer's condition syntax that the
    package uses: properties, strings, integers, = <> << (~ for any letter
    case), >= <= > < (between integers: a property that holds no integer
    meets none of them), AND, OR, NOT and parentheses. A property alone
    holds when it is not empty."""
    tokens = []
    at = 0
    while at < len(text.rstrip()):
        match = TOKEN.match(text, at)
        if not match:
            raise ValueError(f"cannot read the condition {text!r} at {at}")
        tokens.append(match.group("string") or match.group("number") or match.group("op") or match.group("word"))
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
        if token.startswith('"'):
            return token[1:-1]
        return token if as_integer(token) is not None else properties.get(token, "")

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
        if peek() in ("=", "<>", "<<", "~<<", "~=") or peek() in ORDER:
            op = take()
            right = value()
            if op in ORDER:
                left, right = as_integer(left), as_integer(right)
                return left is not None and right is not None and ORDER[op](left, right)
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
    """Maps each File key to its path below INSTALLDIR, or "[LAYOUTDIR]" and
    its name for the layout's folder (None for files elsewhere)."""
    directories = {r["Directory"]: r for r in msi.rows("Directory")}

    def path(directory):
        if directory == "INSTALLDIR":
            return ""
        if directory == "LAYOUTDIR":
            return "[LAYOUTDIR]"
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
    expected["[LAYOUTDIR]sys.ini"] = 0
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
        if paths[key] in ("map.bmp", "[LAYOUTDIR]sys.ini"):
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
    # The row that finds older versions and a build of this one: no lower bound, this version included, not only detected.
    older = [r for r in msi.rows("Upgrade")
             if r["UpgradeCode"] == code and not r["VersionMin"] and r["VersionMax"] == version
             and int(r["Attributes"]) & (2 | 0x200) == 0x200]
    # A newer version only is too new: this one is excluded from the row that refuses a downgrade.
    newer = [r for r in msi.rows("Upgrade") if r["VersionMin"] == version and int(r["Attributes"]) & 0x100]
    if newer:
        problems.append(f"the version itself counts as a downgrade: {newer}")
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


# ---------------------------------------------------------------- the layout

CA_DLL_IN_BINARY, CA_EXE_IN_DIRECTORY, CA_SET_PROPERTY, CA_BASE_MASK = 1, 34, 51, 0x3F
CA_CONTINUE, CA_ROLLBACK, CA_COMMIT = 64, 256, 512
DEFERRED = 1024 | 2048  # in the script, as the system account
# Each action of ours: what it is and when it runs, and the DLL's function it calls.
ACTIONS = {
    "LayoutCheck": (CA_DLL_IN_BINARY, "CheckLayout"),
    "LayoutVerify": (CA_DLL_IN_BINARY | DEFERRED, "VerifyLayout"),
    "LayoutForgetAfterRollback": (CA_DLL_IN_BINARY | DEFERRED | CA_ROLLBACK, "ForgetPermissions"),
    "LayoutSave": (CA_EXE_IN_DIRECTORY | DEFERRED, None),
    # A rollback's own failure must not stop the rest of the rollback.
    "LayoutRestore": (CA_EXE_IN_DIRECTORY | DEFERRED | CA_ROLLBACK | CA_CONTINUE, None),
    "LayoutReset": (CA_EXE_IN_DIRECTORY | DEFERRED, None),
    "LayoutPermissions": (CA_EXE_IN_DIRECTORY | DEFERRED, None),
    "LayoutOwner": (CA_EXE_IN_DIRECTORY | DEFERRED, None),
    "LayoutEditors": (CA_EXE_IN_DIRECTORY | DEFERRED, None),
    "LayoutForget": (CA_DLL_IN_BINARY | DEFERRED | CA_COMMIT, "ForgetPermissions"),
    "MakeLink": (CA_DLL_IN_BINARY | DEFERRED, "MakeLink"),
}
# The steps that change the folder's permissions, each after the rollback that restores them.
CHANGING = ["LayoutReset", "LayoutPermissions", "LayoutOwner", "LayoutEditors"]
# The actions that choose the program's folder and name it in Apps & features (check_install_folder's).
FOLDER_ACTIONS = ["RememberInstallDir", "FindInstalledDir", "SetInstallLocation"]

# The folders as Windows Installer resolves them on a 64-bit Windows.
FOLDERS = {"System64Folder": "C:\\Windows\\System32\\", "CommonAppDataFolder": "C:\\ProgramData\\",
           "ProgramFiles64Folder": "C:\\Program Files\\"}
UPGRADING = {"WIX_UPGRADE_DETECTED": "{00000000-0000-0000-0000-000000000001}"}
REPAIRING = {"Installed": "00:00:00", "REINSTALL": "ALL"}
CUSTOM, FOUND = "D:\\Apps\\Floormap\\", "E:\\Floormap\\"
# The kinds of run, with what LayoutCheck finds (LAYOUTNEW when the layout's folder is not there yet), what
# AppSearch finds (REMEMBEREDDIR kept by an earlier install, INSTALLEDDIR beside a copy that kept none) or the
# command line gives (INSTALLDIR), and the program's folder the run works in (None: the default).
RUNS = {
    "first install": ({"LAYOUTNEW": "1"}, None),
    "first install into a given folder": ({"LAYOUTNEW": "1", "INSTALLDIR": CUSTOM}, CUSTOM),
    "install into a kept layout folder": ({}, None),
    "upgrade": (UPGRADING, None),
    "upgrade of a copy in a kept folder": (dict(UPGRADING, REMEMBEREDDIR=CUSTOM), CUSTOM),
    "upgrade of a copy that kept no folder": (dict(UPGRADING, INSTALLEDDIR=FOUND), FOUND),
    "repair": (REPAIRING, None),
    "repair of a copy in a kept folder": (dict(REPAIRING, REMEMBEREDDIR=CUSTOM), CUSTOM),
    "uninstall": ({"Installed": "00:00:00", "REMOVE": "ALL"}, None),
}

# What a right of icacls holds, in its specific rights.
READ = {"RD", "REA", "RA", "RC", "S"}
EXECUTE = {"X"}
WRITE = {"WD", "AD", "WEA", "WA", "S"}
SIMPLE = {"R": READ, "RX": READ | EXECUTE, "W": WRITE, "D": {"DE"},
          "M": READ | EXECUTE | WRITE | {"DE"}, "F": READ | EXECUTE | WRITE | {"DE", "DC", "WDAC", "WO"}}
CHANGES = WRITE - {"S"} | {"DE", "DC", "WDAC", "WO"}
SYSTEM, ADMINISTRATORS = "*S-1-5-18", "*S-1-5-32-544"


def format_text(text, properties):
    """Windows Installer's formatting of [PROPERTY] (an unknown one is empty)."""
    return re.sub(r"\[([A-Za-z_][A-Za-z0-9_.]*)\]", lambda m: properties.get(m.group(1), ""), text)


def split_command(line):
    """Splits a command line as Windows programs do, for lines without escaped
    quotes: a backslash before a quote would escape it, so it is refused."""
    if '\\"' in line:
        raise ValueError(f"a backslash before a quote escapes it: {line}")
    words, word, quoted, any_text = [], "", False, False
    for c in line:
        if c == '"':
            quoted, any_text = not quoted, True
        elif c == " " and not quoted:
            if word or any_text:
                words.append(word)
            word, any_text = "", False
        else:
            word += c
    if quoted:
        raise ValueError(f"an unclosed quote: {line}")
    if word or any_text:
        words.append(word)
    return words


def trustee_key(trustee):
    return trustee.lower()


class Folder:
    """The permissions of one folder as a series of icacls commands leaves
    them: whether it takes entries from its parent, its owner, and its own
    entries as (trustee, inheritance flags, rights)."""

    def __init__(self):
        self.inherits, self.owner, self.entries = True, "someone", []

    def icacls(self, words, problems):
        at = 0
        while at < len(words):
            word = words[at].lower()
            at += 1
            if word == "/reset":
                self.inherits, self.entries = True, []
            elif word == "/inheritance:r":
                self.inherits = False
            elif word.startswith("/inheritance"):
                problems.append(f"icacls {word}")
            elif word == "/setowner":
                self.owner = words[at]
                at += 1
            elif word in ("/grant", "/grant:r"):
                while at < len(words) and not words[at].startswith("/"):
                    trustee, _, permission = words[at].rpartition(":")
                    flags = re.findall(r"\((OI|CI|IO|NP|I)\)", permission)
                    rights = re.sub(r"\((OI|CI|IO|NP|I)\)", "", permission)
                    if rights.startswith("("):
                        granted = set(rights.strip("()").split(","))
                    else:
                        granted = set(SIMPLE.get(rights, {rights}))
                    if word == "/grant:r":
                        self.entries = [e for e in self.entries if trustee_key(e[0]) != trustee_key(trustee)]
                    self.entries.append((trustee, frozenset(flags), granted))
                    at += 1
            elif word in ("/t", "/l", "/q"):
                pass
            else:
                problems.append(f"icacls {word} is not understood here")

    def rights(self, trustee, of_files):
        """The rights of a trustee on the folder itself, or on the files in it."""
        held = set()
        for who, flags, rights in self.entries:
            if trustee_key(who) == trustee_key(trustee) and (("OI" in flags) if of_files else ("IO" not in flags)):
                held |= rights
        return held


def run_actions(msi, properties, phase="forward", resolved=None):
    """The actions of ours that run, in order, in a phase ("forward",
    "rollback" or "commit"): a program's command line split, a DLL's data as
    it is. An action that sets a property sets it for those after it (a
    deferred action's data is the property of its name), and CostFinalize
    gives each folder of resolved that is still unset its default."""
    properties = dict(properties)
    actions = {r["Action"]: r for r in msi.rows("CustomAction")}
    sequence = sorted((int(r["Sequence"]), r["Action"], r["Condition"]) for r in msi.rows("InstallExecuteSequence"))
    ran = []
    for _, action, condition in sequence:
        if condition and not condition_holds(condition, properties):
            continue
        if action == "CostFinalize":
            properties.update({name: folder for name, folder in (resolved or {}).items() if not properties.get(name)})
        if action not in actions:
            continue
        kind = int(actions[action]["Type"])
        target = format_text(actions[action]["Target"], properties)
        if kind & CA_BASE_MASK == CA_SET_PROPERTY:
            properties[actions[action]["Source"]] = target
        elif action in ACTIONS and phase == ("rollback" if kind & CA_ROLLBACK else "commit" if kind & CA_COMMIT else "forward"):
            ran.append((action, split_command(target) if kind & CA_BASE_MASK == CA_EXE_IN_DIRECTORY else properties.get(action, target)))
    return ran


def editor_grants(trustees):
    """LAYOUTGRANTS as LayoutCheck makes it of the editors (the Wine tests read the real one)."""
    return " ".join(f'"{t}{rights}"' for t in trustees for rights in (":(OI)(CI)RX", ":(WD)", ":(OI)(IO)M"))


def check_layout(msi, actions_dll):
    problems = []
    if msi.property("EDITORS"):
        problems.append(f"EDITORS is {msi.property('EDITORS')!r} by default: without it only administrators are to change the layout")
    if "EDITORS" not in (msi.property("SecureCustomProperties") or "").split(";"):
        problems.append("EDITORS is not a secure property")
    for table in ("MsiLockPermissionsEx", "LockPermissions"):
        if msi.rows(table):
            problems.append(f"the package has {table} rows")

    directories = {r["Directory"]: r for r in msi.rows("Directory")}
    layout_dir = directories.get("LAYOUTDIR", {})
    if layout_dir.get("Directory_Parent") != "CommonAppDataFolder" or layout_dir.get("DefaultDir") != "Floormap":
        return problems + [f"LAYOUTDIR is {layout_dir}, not Floormap in CommonAppDataFolder"]
    folders = dict(FOLDERS, INSTALLDIR=FOLDERS["ProgramFiles64Folder"] + directories["INSTALLDIR"]["DefaultDir"] + "\\")
    layout = folders["CommonAppDataFolder"] + layout_dir["DefaultDir"]
    folders["LAYOUTDIR"] = layout + "\\"
    icacls = f"{folders['System64Folder']}icacls.exe"

    # The DLL in the Binary table is the one scripts/windows built.
    if {r["Name"] for r in msi.rows("Binary")} != {"FloormapActions"}:
        return problems + [f"the Binary table holds {msi.rows('Binary')}, not the DLL FloormapActions alone"]
    stream = subprocess.run(["msiinfo", "extract", msi.path, "Binary.FloormapActions"], capture_output=True, check=True).stdout
    if stream != actions_dll.read_bytes():
        problems.append(f"the Binary FloormapActions is not {actions_dll}")

    rows = {r["Action"]: r for r in msi.rows("CustomAction") if r["Action"] not in FOLDER_ACTIONS}
    setters = {name: row for name, row in rows.items() if int(row["Type"]) == CA_SET_PROPERTY and row["Source"] in ACTIONS}
    if sorted(set(rows) - set(setters)) != sorted(ACTIONS):
        return problems + [f"the custom actions are {sorted(rows)}, expected {sorted(ACTIONS)} and the setters of their data"]
    sequence = {r["Action"]: int(r["Sequence"]) for r in msi.rows("InstallExecuteSequence")}
    conditions = {r["Action"]: r["Condition"] for r in msi.rows("InstallExecuteSequence")}
    for name, (kind, function) in ACTIONS.items():
        row = rows[name]
        if int(row["Type"]) != kind:
            problems.append(f"{name} is of type {row['Type']}, expected {kind}")
        if function and (row["Source"], row["Target"]) != ("FloormapActions", function):
            problems.append(f"{name} runs {row['Source']}.{row['Target']}, not FloormapActions.{function}")
        if not function and row["Source"] not in directories:
            problems.append(f"{name} starts in {row['Source']!r}, which is no folder of the package")
        if kind & DEFERRED and not sequence.get("InstallFiles", 0) < sequence.get(name, 0) < sequence.get("InstallFinalize", 0):
            problems.append(f"{name} is not between InstallFiles and InstallFinalize")
    # The check comes before anything changes: before the removal of an older version and the script.
    if not (sequence.get("FindRelatedProducts", 0) < sequence.get("CostFinalize", 0) < sequence.get("LayoutCheck", 0)
            < sequence.get("InstallValidate", 0) < sequence.get("RemoveExistingProducts", 0)):
        problems.append("LayoutCheck is not after CostFinalize and before InstallValidate and RemoveExistingProducts")
    for name, row in setters.items():
        if sequence.get(name, 0) >= sequence.get(row["Source"], 0) or conditions.get(name) != conditions.get(row["Source"]):
            problems.append(f"{name} does not set the data of {row['Source']} before it, under its condition")
    order = ["LayoutVerify", "LayoutForgetAfterRollback", "LayoutSave", "LayoutRestore"] + CHANGING + ["MakeLink"]
    if sorted(order, key=lambda name: sequence.get(name, 0)) != order:
        problems.append(f"the deferred actions are not in the order {order}")

    removals = msi.rows("RemoveFile")
    expected_removal = [{"FileKey": removals[0]["FileKey"] if removals else "", "Component_": "Program",
                         "FileName": "sys.ini", "DirProperty": "INSTALLDIR", "InstallMode": "2"}]
    if removals != expected_removal:
        problems.append(f"RemoveFile holds {removals}, not the link's removal with the program at uninstall only")

    cases = [(given, [trustee] if trustee else []) for given, trustee in EDITORS_CASES]
    cases.append(("LAB\\RoomAdmins;S-1-5-21-1-2-3-1013", ["LAB\\RoomAdmins", "*S-1-5-21-1-2-3-1013"]))
    for editors, trustees in cases:
        for run, (state, home) in RUNS.items():
            # The program's folder is unset until the command line, AppSearch's actions or CostFinalize set it.
            properties = dict(folders, INSTALLDIR="")
            properties.update(state, EDITORS=editors, LAYOUTGRANTS=editor_grants(trustees))
            home = home or folders["INSTALLDIR"]
            label = f"EDITORS={editors!r}, {run}"
            try:
                ran, undone, committed = (run_actions(msi, properties, phase, {"INSTALLDIR": folders["INSTALLDIR"]})
                                          for phase in ("forward", "rollback", "commit"))
            except ValueError as error:
                problems.append(f"{label}: {error}")
                continue
            names = [name for name, _ in ran]
            sets = bool(state.get("LAYOUTNEW")) or bool(trustees)
            expected = [] if run == "uninstall" else (
                ["LayoutCheck", "LayoutVerify"] + (["LayoutSave"] + CHANGING[:3] if sets else [])
                + (["LayoutEditors"] if trustees else []) + ["MakeLink"])
            if names != expected:
                problems.append(f"{label}: runs {names}, expected {expected}")
                continue
            if not names:
                continue
            data = dict(ran)
            if data["MakeLink"] != f"{home}sys.ini|{layout}\\sys.ini" or data["LayoutVerify"] != layout + "\\":
                problems.append(f"{label}: the link is made of {data['MakeLink']!r}, the folder checked is {data['LayoutVerify']!r}")
            if not sets:
                continue
            saved = data["LayoutSave"]
            if saved[:3] != [icacls, layout, "/save"] or "/L" not in saved or not saved[3].startswith(home):
                problems.append(f"{label}: LayoutSave runs {saved}, not a save into the program's folder {home}")
                continue
            # A rollback puts back what was saved, then forgets the saved copy; the end of the installation forgets it too.
            restore = [icacls, folders["CommonAppDataFolder"] + ".", "/restore", saved[3], "/L", "/Q"]
            if undone != [("LayoutForgetAfterRollback", saved[3]), ("LayoutRestore", restore)]:
                problems.append(f"{label}: a rollback runs {undone}, not {restore} and the saved copy's removal")
            if committed != [("LayoutForget", saved[3])]:
                problems.append(f"{label}: the end of the installation runs {committed}, not the saved copy's removal")
            folder = Folder()
            for name, words in ran:
                if name not in CHANGING:
                    continue
                if words[:2] != [icacls, layout] or "/L" not in words:
                    problems.append(f"{label}: {name} runs {words}, not icacls on {layout} itself (/L)")
                    continue
                folder.icacls(words[2:], problems)
            problems += [f"{label}: {p}" for p in permission_problems(folder, trustees)]
    return problems


WHAT = {False: "", True: "'s files"}


def permission_problems(folder, editors_list):
    """What is wrong with the folder's permissions when editors_list (icacls
    trustees, maybe none) are to change the layout."""
    problems = []
    if folder.inherits:
        problems.append("the folder takes the entries of ProgramData, where everyone may make files")
    if folder.owner != ADMINISTRATORS:
        problems.append(f"the folder is owned by {folder.owner}")
    for admin in (SYSTEM, ADMINISTRATORS):
        for of_files in (False, True):
            if folder.rights(admin, of_files) != SIMPLE["F"]:
                problems.append(f"{admin} lacks full control of the folder{WHAT[of_files]}")
    for of_files in (False, True):
        if not READ | EXECUTE <= folder.rights("*" + USERS, of_files):
            problems.append(f"Users may not read the folder{WHAT[of_files]}")
    for editors in editors_list:
        if not READ | EXECUTE | {"WD"} <= folder.rights(editors, False):
            problems.append(f"{editors} may not read the folder and make files in it")
        if not SIMPLE["M"] <= folder.rights(editors, True):
            problems.append(f"{editors} may not change and replace the files")
        taking = folder.rights(editors, False) & {"DE", "DC", "WDAC", "WO"}
        if taking:
            problems.append(f"{editors} may delete or take over the folder: {sorted(taking)}")
    trustees = {trustee_key(t) for t, _, _ in folder.entries} - {trustee_key(t) for t in (SYSTEM, ADMINISTRATORS, *editors_list)}
    for trustee in sorted(trustees):
        for of_files in (False, True):
            changes = folder.rights(trustee, of_files) & CHANGES
            if changes:
                problems.append(f"{trustee} may change the folder{WHAT[of_files]}: {sorted(changes)}")
    return problems


# ---------------------------------------------------------------- the licences

# A phrase each licence text holds, by the file that holds it.
LICENCE_TEXTS = {
    "floormap.txt": "MIT License",
    "LGPL-3.txt": "GNU LESSER GENERAL PUBLIC LICENSE\n                       Version 3",
    "GPL-3.txt": "GNU GENERAL PUBLIC LICENSE\n                       Version 3",
    "qt6-base.txt": "Upstream-Name: qtbase",
}
# Where a shipped DLL's licence is, by its name, and what that file must say.
DLL_LICENCES = [
    (re.compile(r"(.*/)?(Qt6[A-Za-z]+|q[a-z]+)\.dll"), "qt6-base.txt", "LGPL-3"),
    (re.compile(r"lib(stdc\+\+-6|gcc_s_seh-1)\.dll"), None, "GCC RUNTIME LIBRARY EXCEPTION"),
    (re.compile(r"libwinpthread-1\.dll"), None, "winpthreads"),
]


def check_licences(msi, folder):
    """The licences beside floormap.exe, in the portable folder, its zip and the package."""
    problems = []
    licences = folder / "licenses"
    if not licences.is_dir():
        return ["the portable folder has no licenses folder"]
    if (licences / "floormap.txt").read_bytes() != (SOURCE / "LICENSE").read_bytes():
        problems.append("licenses/floormap.txt is not the program's LICENSE")
    for name, phrase in LICENCE_TEXTS.items():
        path = licences / name
        if not path.is_file() or phrase not in path.read_text(errors="replace"):
            problems.append(f"licenses/{name} is missing or does not hold {phrase!r}")
    index = (licences / "README.txt").read_text(errors="replace") if (licences / "README.txt").is_file() else ""
    lines = {line.split(": ", 1)[0]: line.split(": ", 1)[1] for line in index.splitlines() if ": " in line}
    named = {dll: line for names, line in lines.items() for dll in names.split(", ")}
    for dll in sorted(str(p.relative_to(folder)).replace(os.sep, "/") for p in folder.rglob("*.dll")):
        line = named.get(dll.replace("/", "\\"))
        if line is None or not (licences / line.split(" ")[0]).is_file():
            problems.append(f"licenses/README.txt names no licence file for {dll}")
            continue
        text = (licences / line.split(" ")[0]).read_text(errors="replace")
        rule = next(((file, phrase) for pattern, file, phrase in DLL_LICENCES if pattern.fullmatch(dll)), None)
        if rule is None:
            problems.append(f"{dll} is of no library whose licence this test knows")
        elif (rule[0] and line.split(" ")[0] != rule[0]) or rule[1] not in text:
            problems.append(f"the licence of {dll} is {line.split(' ')[0]}, which does not hold {rule[1]!r}")
    for name in re.findall(r"^  (\S+\.txt)$", index, re.M):
        if not (licences / name).is_file():
            problems.append(f"licenses/README.txt names the missing full text {name}")
    wanted = {f"{folder.name}/licenses/{p.name}": p.read_bytes() for p in licences.iterdir()}
    archive = folder.parent / f"{folder.name}.zip"
    with zipfile.ZipFile(archive) as packed:
        inside = {n: packed.read(n) for n in packed.namelist() if n.startswith(f"{folder.name}/licenses/") and not n.endswith("/")}
    if inside != wanted:
        problems.append(f"{archive.name} holds the licences {sorted(inside)}, not {sorted(wanted)}")
    packed = {path for path in install_paths(msi).values() if path and path.startswith("licenses/")}
    if packed != {f"licenses/{p.name}" for p in licences.iterdir()}:
        problems.append(f"the package installs the licences {sorted(packed)}")
    return problems


# ---------------------------------------------------------------- the folder and Windows

HKLM, LOCATOR_RAW, LOCATOR_64BIT = 2, 2, 16
REMEMBERED_KEY, REMEMBERED_NAME = "SOFTWARE\\Floormap", "InstallDir"
WINDOWS_KEY = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"

# The folder an earlier install kept in the registry, the folder of an
# installed copy's floormap.exe, the INSTALLDIR of the command line, and where
# the files go (None: the default).
D, E, F = "D:\\Apps\\Floormap\\", "E:\\Rooms\\Floormap\\", "F:\\Floormap\\"
FOLDER_CASES = [
    ("", "", "", None),
    (D, D, "", D),
    (D, "", "", D),     # the copy's files were removed by hand
    ("", D, "", D),     # a copy from a package that kept no folder
    (D, F, "", D),
    (D, D, E, E),
    ("", "", E, E),
]

# The build number in the registry, whether the package is installed, and whether it may go on.
WINDOWS_CASES = [
    ("9600", False, False),     # 8.1
    ("10240", False, False),    # 10 1507
    ("17134", False, False),    # 10 1803
    ("17762", False, False),
    ("17763", False, True),     # 10 1809
    ("19045", False, True),     # 10 22H2
    ("22631", False, True),     # 11 23H2
    ("", False, False),         # no build number at all
    ("9600", True, True),       # an installed copy is still removed or repaired
]


def searched(msi, prop):
    """The registry search that gives a property its value: (root, key, name, type), or None."""
    signatures = [r["Signature_"] for r in msi.rows("AppSearch") if r["Property"] == prop]
    locators = [r for r in msi.rows("RegLocator") if r["Signature_"] in signatures]
    if len(signatures) != 1 or len(locators) != 1:
        return None
    row = locators[0]
    return int(row["Root"]), row["Key"], row["Name"], int(row["Type"])


def sequences(msi):
    return {table: {r["Action"]: r for r in msi.rows(table)} for table in ("InstallUISequence", "InstallExecuteSequence")}


def between(rows, action, first, last):
    number = lambda name: int(rows[name]["Sequence"]) if name in rows else None
    return None not in (number(action), number(first), number(last)) and number(first) < number(action) < number(last)


def set_property(msi, action):
    """The property a type-51 action sets and the value it formats, or None."""
    row = next((r for r in msi.rows("CustomAction") if r["Action"] == action), None)
    if row is None or int(row["Type"]) != CA_SET_PROPERTY:
        return None
    return row["Source"], row["Target"]


def check_install_folder(msi):
    problems = []
    writes = [r for r in msi.rows("Registry") if r["Key"] == REMEMBERED_KEY and r["Name"] == REMEMBERED_NAME]
    if [(int(r["Root"]), r["Value"], r["Component_"]) for r in writes] != [(HKLM, "[INSTALLDIR]", "Program")]:
        problems.append(f"the install keeps no HKLM\\{REMEMBERED_KEY} {REMEMBERED_NAME} = [INSTALLDIR] with the program: {writes}")
    remembered = searched(msi, "REMEMBEREDDIR")
    if remembered != (HKLM, REMEMBERED_KEY, REMEMBERED_NAME, LOCATOR_RAW | LOCATOR_64BIT):
        problems.append(f"REMEMBEREDDIR is read by {remembered}, not from the 64-bit HKLM\\{REMEMBERED_KEY} {REMEMBERED_NAME}")
    program = next((r["ComponentId"] for r in msi.rows("Component") if r["Component"] == "Program"), None)
    signatures = [r["Signature_"] for r in msi.rows("AppSearch") if r["Property"] == "INSTALLEDDIR"]
    found = [(r["ComponentId"], int(r["Type"])) for r in msi.rows("CompLocator") if r["Signature_"] in signatures]
    if found != [(program, 1)] or any(r["Signature"] in signatures for r in msi.rows("Signature")):
        problems.append(f"INSTALLEDDIR is found by {found}, not as the folder of the installed floormap.exe ({program})")
    for action, source in (("RememberInstallDir", "[REMEMBEREDDIR]"), ("FindInstalledDir", "[INSTALLEDDIR]")):
        if set_property(msi, action) != ("INSTALLDIR", source):
            problems.append(f"{action} sets {set_property(msi, action)}, not INSTALLDIR to {source}")
    for table, rows in sequences(msi).items():
        chosen = sorted((int(r["Sequence"]), name) for name, r in rows.items() if set_property(msi, name)
                        and set_property(msi, name)[0] == "INSTALLDIR")
        if [name for _, name in chosen] != ["RememberInstallDir", "FindInstalledDir"] or not all(
                between(rows, name, "AppSearch", "CostFinalize") for _, name in chosen):
            problems.append(f"{table} sets INSTALLDIR by {chosen}, not by RememberInstallDir, then FindInstalledDir, between AppSearch and CostFinalize")
            continue
        for kept, installed, command_line, expected in FOLDER_CASES:
            properties = {"REMEMBEREDDIR": kept, "INSTALLEDDIR": installed, "INSTALLDIR": command_line}
            for _, name in chosen:
                if condition_holds(rows[name]["Condition"], properties):
                    properties["INSTALLDIR"] = format_text(set_property(msi, name)[1], properties)
            folder = properties["INSTALLDIR"] or None
            if folder != expected:
                problems.append(f"{table}: kept {kept!r}, installed in {installed!r}, command line {command_line!r}: "
                                f"the files go to {folder}, not {expected}")
    if set_property(msi, "SetInstallLocation") != ("ARPINSTALLLOCATION", "[INSTALLDIR]"):
        problems.append(f"SetInstallLocation sets {set_property(msi, 'SetInstallLocation')}, not ARPINSTALLLOCATION to [INSTALLDIR]")
    execute = sequences(msi)["InstallExecuteSequence"]
    if not between(execute, "SetInstallLocation", "CostFinalize", "RegisterProduct") or execute["SetInstallLocation"]["Condition"]:
        problems.append("SetInstallLocation does not run always, after CostFinalize and before RegisterProduct")
    if msi.property("ARPNOMODIFY") != "1" or msi.property("ARPNOREPAIR") or msi.property("ARPNOREMOVE"):
        problems.append("Apps & features does not offer removal and repair without Modify")
    return problems


def check_windows_version(msi):
    problems = []
    build = searched(msi, "WINDOWSBUILD")
    if build != (HKLM, WINDOWS_KEY, "CurrentBuildNumber", LOCATOR_RAW | LOCATOR_64BIT):
        problems.append(f"WINDOWSBUILD is read by {build}, not from HKLM\\{WINDOWS_KEY} CurrentBuildNumber")
    for table, rows in sequences(msi).items():
        if not between(rows, "AppSearch", "FindRelatedProducts", "LaunchConditions"):
            problems.append(f"AppSearch does not come before LaunchConditions in {table}")
    conditions = msi.rows("LaunchCondition")
    ours = [r for r in conditions if "WINDOWSBUILD" in r["Condition"]]
    if len(ours) != 1:
        return problems + [f"no single launch condition reads WINDOWSBUILD: {conditions}"]
    if not all(word in ours[0]["Description"] for word in ("Windows 10", "1809")):
        problems.append(f"the refusal says {ours[0]['Description']!r}, naming no Windows 10 1809")
    for number, installed, goes_on in WINDOWS_CASES:
        properties = {"WINDOWSBUILD": number, **({"Installed": "00:00:00"} if installed else {})}
        held = all(condition_holds(r["Condition"], properties) for r in conditions)
        if held != goes_on:
            problems.append(f"build {number or 'none'}{' installed' if installed else ''}: the package {'goes on' if held else 'refuses'}")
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
    result("msi_layout", check_layout(msi, Path(sys.argv[2]).resolve().parent / "floormap-actions.dll"))
    result("msi_install_folder", check_install_folder(msi))
    result("msi_windows_version", check_windows_version(msi))
    result("msi_licences", check_licences(msi, Path(sys.argv[2])))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
