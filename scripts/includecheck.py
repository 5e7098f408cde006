#!/usr/bin/env python3
"""The walls between the tree's rooms: which folder's code may include which.

    includecheck.py [--root DIR] [--links FILE] [--rooms] [--arrows]

Reads the table of rooms in scripts/includerules.py and every C and C++ file
of the tree (.h, .cc, .c, .inc; the files git knows, else every such file
outside hidden and build folders), and fails, naming the file, the line, the
include and the rule it breaks, when:

  - a file lies in no room of the table;
  - a file includes a file of a room its own room does not stand on. A room
    may include its own files and those of every room it stands on, and of
    the rooms those stand on, down to the ground;
  - a test-side file includes a file of a room that neither its room nor
    that room's test rooms stand on. Test-side files are the unit tests
    (*_unittest.cc), their helpers (*_testutil.h or .cc, *testsupport.h or
    .cc), whatever lies in a testing/ or test/ folder, and every file of a
    room the table marks as tests (the command-line tools, benchmarks and
    fuzz targets among them). Every test-side file may use platform/testing;
  - a file that is not test-side includes a test-side one;
  - the table itself is wrong: a room that names a room the table lacks, a
    folder that does not exist, or a circle of rooms standing on each other;
  - a folder that holds code, or folders of code, has no README.md;
  - an entry of the known exceptions no longer matches any include (the move
    that was to remove it has landed: the entry goes too).

With --links (the link lists a configured build writes, vesk_write_link_lists
in cmake/VeskLibrary.cmake: each target with its folder, its sources and the
targets it links) it also fails when a target links a target of the tree
that its room may not include by the same walls: a library a room its room
does not stand on, a test binary or test helper (a target named *_unittests,
in a test room or folder, or of test-side sources only) a room beyond its
room's tests, and a target that is no test a test-side one. A target's room
is that of its folder: vesk_platform, which gathers every facility of the
platform layer, lies in platform/os, which stands on all of them, so only a
room that stands on that one may link it.

Includes are read as the tree writes them, from its root ("vpk/dsp/x.h");
one that names no file of the tree (a system or framework header) is not
checked. A file belongs to the room of the longest folder path of the table
that holds it.

--rooms prints each room with everything it may include; --arrows prints
every arrow between two rooms with its count of includes, tests apart.
The CTest test `includes_allowed` runs it.
"""

import argparse
import fnmatch
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import includerules  # noqa: E402

SOURCE = re.compile(r"\.(h|cc|c|inc)$")
CODE = re.compile(r"\.(h|cc|c|inc|py|mjs|js|sh)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
TEST_NAME = re.compile(r"(_unittest\.cc|_testutil\.(h|cc)|testsupport\.(h|cc))$")
TEST_FOLDER = re.compile(r"(^|/)(testing|test)/")
SKIPPED_FOLDERS = re.compile(r"^(build[^/]*|\..*)$")
# A target's name among the generator expressions of a link list.
LINK_NAME = re.compile(r"[A-Za-z0-9_.+-]+(?:::[A-Za-z0-9_.+-]+)*")


def tree_files(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z"], check=True,
                             capture_output=True).stdout.decode()
        files = [f for f in out.split("\0") if f and os.path.isfile(os.path.join(root, f))]
        if files:
            return files
    except (OSError, subprocess.CalledProcessError):
        pass
    files = []
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if not SKIPPED_FOLDERS.match(d)]
        rel = os.path.relpath(folder, root)
        for name in names:
            files.append(name if rel == "." else os.path.join(rel, name))
    return files


class Table:
    def __init__(self, rooms, tool_rooms):
        self.rooms = rooms
        self.tool_rooms = set(tool_rooms)
        self.errors = []
        tops = {r for r, e in rooms.items() if includerules.EVERY_ROOM_BELOW in e.get("uses", [])}
        below_tops = sorted(r for r in rooms if r not in tops)
        self.uses = {}
        self.tests = {}
        for room, entry in rooms.items():
            unknown = set(entry) - {"uses", "tests", "says"}
            if unknown:
                self.errors.append(f"scripts/includerules.py: room {room}: unknown keys {sorted(unknown)}")
            self.uses[room] = self._expand(room, entry.get("uses", []), below_tops)
            self.tests[room] = self._expand(room, entry.get("tests", []), below_tops)
        self._check_circles()
        self.below = {room: self._closure(self.uses[room]) for room in rooms}
        self.test_below = {}
        for room in rooms:
            reach = set(self.below[room])
            reach |= self._closure(self.tests[room] | {includerules.TEST_SUPPORT})
            self.test_below[room] = reach

    def _expand(self, room, names, below):
        out = set()
        for name in names:
            if name == includerules.EVERY_ROOM_BELOW:
                out.update(below)
            elif name in self.rooms:
                out.add(name)
            else:
                self.errors.append(f"scripts/includerules.py: room {room} stands on {name}, "
                                   f"which is no room of the table")
        out.discard(room)
        return out

    def _closure(self, start):
        seen = set()
        todo = list(start)
        while todo:
            room = todo.pop()
            if room in seen:
                continue
            seen.add(room)
            todo.extend(self.uses.get(room, ()))
        return seen

    def _check_circles(self):
        state = {}

        def visit(room, path):
            state[room] = 1
            for below in sorted(self.uses[room]):
                if state.get(below) == 1:
                    cycle = path[path.index(below):] + [below]
                    self.errors.append("scripts/includerules.py: rooms stand on each other in a "
                                       "circle: " + " -> ".join(cycle))
                elif below not in state:
                    visit(below, path + [below])
            state[room] = 2

        for room in sorted(self.rooms):
            if room not in state:
                visit(room, [room])

    def stands_on(self, room):
        entry = self.rooms[room].get("uses", [])
        if includerules.EVERY_ROOM_BELOW in entry:
            return "every room below the tools"
        return describe(self.uses[room]) + (" and what those stand on" if self.uses[room] else "")

    def tests_stand_on(self, room):
        return describe(self.tests[room] | {includerules.TEST_SUPPORT})

    def room_of(self, path):
        folder = os.path.dirname(path)
        while True:
            if folder in self.rooms:
                return folder
            if not folder:
                return None
            folder = os.path.dirname(folder)

    def is_test_side(self, path, room):
        return (room in self.tool_rooms or bool(TEST_NAME.search(os.path.basename(path)))
                or bool(TEST_FOLDER.search(path)))


def describe(rooms):
    return ", ".join(sorted(rooms)) if rooms else "nothing of the tree"


def check(root, show_rooms=False, show_arrows=False):
    table = Table(includerules.ROOMS, includerules.TOOL_ROOMS)
    errors = list(table.errors)
    files = tree_files(root)
    fileset = set(files)

    for room in sorted(table.rooms):
        if not os.path.isdir(os.path.join(root, room)):
            errors.append(f"scripts/includerules.py: room {room} is no folder of the tree")

    if show_rooms:
        for room in sorted(table.rooms):
            print(f"{room}: {describe(table.below[room])}")
            extra = table.test_below[room] - table.below[room]
            if extra:
                print(f"  its tests also: {describe(extra)}")

    exceptions = [(pattern, target, why, [0]) for pattern, target, why in includerules.KNOWN_EXCEPTIONS]
    arrows = {}
    for path in sorted(files):
        if not SOURCE.search(path):
            continue
        room = table.room_of(path)
        if room is None:
            errors.append(f"{path}: lies in no room of scripts/includerules.py (add its folder)")
            continue
        test_side = table.is_test_side(path, room)
        folder = os.path.dirname(path)
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except OSError as e:
            errors.append(f"{path}: unreadable: {e}")
            continue
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if target not in fileset:
                beside = os.path.normpath(os.path.join(folder, target))
                if beside not in fileset:
                    continue
                target = beside
            target_room = table.room_of(target)
            if target_room is None:
                continue  # named above, as a file in no room
            if target_room != room:
                key = (room, target_room)
                counts = arrows.setdefault(key, [0, 0])
                counts[1 if test_side else 0] += 1
            problem = None
            target_test_side = table.is_test_side(target, target_room)
            if target_room != room:
                allowed = table.test_below[room] if test_side else table.below[room]
                if target_room not in allowed:
                    problem = (f"{target_room} is not below room {room}, which stands on "
                               f"{table.stands_on(room)}")
                    if test_side:
                        problem += (f", its tests also on {table.tests_stand_on(room)}")
            if problem is None and target_test_side and not test_side:
                problem = (f"{target} is test support, and {path} is no test "
                           f"(tests: *_unittest.cc, *_testutil.*, *testsupport.*, testing/, test/)")
            if problem is None:
                continue
            for entry in exceptions:
                if fnmatch.fnmatchcase(path, entry[0]) and target == entry[1]:
                    entry[3][0] += 1
                    break
            else:
                errors.append(f"{path}:{number}: includes {target}: {problem}")

    for pattern, target, why, used in exceptions:
        if used[0] == 0:
            errors.append(f"scripts/includerules.py: the known exception {pattern} -> {target} "
                          f"matches no include any more: remove it ({why})")

    if show_arrows:
        for (a, b), (code, tests) in sorted(arrows.items()):
            print(f"{a} -> {b}: {code} in code, {tests} in tests")

    # Every folder that holds code, or folders of code, says what it holds.
    folders = set()
    for path in files:
        if CODE.search(path):
            folder = os.path.dirname(path)
            while folder:
                folders.add(folder)
                folder = os.path.dirname(folder)
    for folder in sorted(folders):
        if folder + "/README.md" not in fileset:
            errors.append(f"{folder}/: holds code but has no README.md")

    return errors


def read_link_lists(path):
    """The targets of a link-lists file: name -> (folder, sources, names
    in its link lists)."""
    targets = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                raise ValueError(f"{path}:{number}: not five fields apart by tabs")
            name, _, folder, sources, links = fields
            targets[name] = (folder, sources.split(), LINK_NAME.findall(links))
    return targets


def check_links(table, targets, fileset):
    """The errors of the targets' links against the table's walls."""
    errors = []
    rooms = {name: table.room_of(os.path.join(folder, "CMakeLists.txt"))
             for name, (folder, _, _) in targets.items()}

    def test_side(name):
        folder, sources, _ = targets[name]
        room = rooms[name]
        if name.endswith("_unittests") or room in table.tool_rooms or \
                TEST_FOLDER.search(folder + "/"):
            return True
        own = [source for source in sources if source in fileset]
        return bool(own) and all(table.is_test_side(source, room) for source in own)

    for name, (folder, _, links) in sorted(targets.items()):
        room = rooms[name]
        if room is None:
            continue
        side = test_side(name)
        allowed = table.test_below[room] if side else table.below[room]
        where = f"{folder}/CMakeLists.txt" if folder else "CMakeLists.txt"
        for dep in sorted(set(links)):
            if dep == name or dep not in targets or rooms[dep] is None:
                continue
            dep_room = rooms[dep]
            if dep_room != room and dep_room not in allowed:
                problem = (f"{dep_room} is not below room {room}, which stands on "
                           f"{table.stands_on(room)}")
                if side:
                    problem += f", its tests also on {table.tests_stand_on(room)}"
                errors.append(f"{where}: {name} links {dep}: {problem}")
            elif not side and test_side(dep):
                errors.append(f"{where}: {name} links {dep}: {dep} is test support, and {name} "
                              f"is no test")
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(HERE))
    parser.add_argument("--links", help="the link lists of a configured build to check too")
    parser.add_argument("--rooms", action="store_true", help="print what each room may include")
    parser.add_argument("--arrows", action="store_true", help="print the arrows between rooms")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    errors = check(root, args.rooms, args.arrows)
    if args.links:
        try:
            targets = read_link_lists(args.links)
        except (OSError, ValueError) as e:
            errors.append(f"the link lists cannot be read: {e}")
        else:
            errors += check_links(Table(includerules.ROOMS, includerules.TOOL_ROOMS), targets,
                                  set(tree_files(root)))
    for error in errors:
        print(error)
    if errors:
        print(f"includecheck: {len(errors)} problem(s); the rooms and their walls are in "
              f"scripts/includerules.py")
        return 1
    print(f"includecheck: every include{' and link' if args.links else ''} keeps to the walls "
          f"of {len(includerules.ROOMS)} rooms, and every folder of code has its README")
    return 0


if __name__ == "__main__":
    sys.exit(main())
