#!/usr/bin/env python3
"""The link check of includecheck.py on a small table of rooms: which links
of a build's link lists break the walls (the CTest test
`includes_allowed_links`; `includes_allowed` runs the check on the tree)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import includecheck  # noqa: E402

ROOMS = {
    "base": {"uses": []},
    "base/parts": {"uses": ["base"]},
    # The whole of base as one library, as platform/os is.
    "base/whole": {"uses": ["base/parts"]},
    "mid": {"uses": ["base/parts"], "tests": ["helpers"]},
    "helpers": {"uses": ["mid"]},
    "top": {"uses": ["mid", "base/whole"]},
    "tools": {"uses": ["*"]},
}
TOOL_ROOMS = ["tools"]
FILES = {"mid/mid.cc", "mid/testing/fake.cc", "helpers/helper_testutil.cc"}
# name: (folder, sources, the names its link lists hold, as read_link_lists
# gives them)
BUILD = {
    "base_core": ("base", [], []),
    "base_parts": ("base/parts", [], ["base_core"]),
    "base_all": ("base/whole", [], ["base_core", "base_parts"]),
    "mid_lib": ("mid", ["mid/mid.cc", "build/mid/unity_0.cc"],
                ["LINK_ONLY", "base_parts", "Threads::Threads"]),
    "mid_fake": ("mid/testing", ["mid/testing/fake.cc"], ["mid_lib"]),
    "helper_lib": ("helpers", ["helpers/helper_testutil.cc"], ["mid_lib"]),
    "top_lib": ("top", [], ["mid_lib", "base_all"]),
    "tool": ("tools", [], ["base_all", "top_lib", "mid_fake"]),
}


def errors_of(extra):
    """The link errors of BUILD with |extra| targets added."""
    table = includecheck.Table(ROOMS, TOOL_ROOMS)
    return includecheck.check_links(table, dict(BUILD, **extra), FILES)


class LinkWallsTest(unittest.TestCase):
    def test_a_build_within_its_walls_passes(self):
        self.assertEqual([], errors_of({}))

    def test_links_beyond_the_walls_fail(self):
        cases = [
            # A room that does not stand on the whole of base links it.
            ("mid_whole", ("mid", [], ["LINK_ONLY", "base_all"]), "links base_all"),
            # Upwards and sideways.
            ("parts_up", ("base/parts", [], ["mid_lib"]), "links mid_lib"),
            ("helpers_side", ("helpers", [], ["top_lib"]), "links top_lib"),
            # A library's test binary may link its tests' rooms, the
            # library itself may not; nor may code link test support.
            ("mid_code", ("mid", ["mid/mid.cc"], ["helper_lib"]), "links helper_lib"),
            ("mid_fakes", ("mid", ["mid/mid.cc"], ["mid_fake"]), "mid_fake is test support"),
            ("base_unittests", ("base", [], ["mid_lib"]), "its tests also on"),
        ]
        for name, target, wanted in cases:
            with self.subTest(name):
                found = errors_of({name: target})
                self.assertEqual(1, len(found), found)
                self.assertIn(wanted, found[0])
                self.assertTrue(found[0].startswith(target[0] + "/CMakeLists.txt: " + name),
                                found[0])

    def test_test_targets_may_use_their_tests_rooms(self):
        self.assertEqual([], errors_of({
            "mid_unittests": ("mid", [], ["mid_lib", "helper_lib", "mid_fake"]),
            # Of test-side sources only: a test helper by its sources.
            "mid_helpers": ("mid", ["mid/testing/fake.cc"], ["helper_lib"]),
        }))

    def test_link_lists_are_read_by_their_fields(self):
        line = "mid_lib\tSTATIC_LIBRARY\tmid\tmid/mid.cc\t$<LINK_ONLY:base_parts> PkgConfig::JSONCPP\n"
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "links.txt")
            with open(path, "w") as f:
                f.write(line)
            self.assertEqual(
                {"mid_lib": ("mid", ["mid/mid.cc"],
                             ["LINK_ONLY", "base_parts", "PkgConfig::JSONCPP"])},
                includecheck.read_link_lists(path))
            with open(path, "a") as f:
                f.write("broken\tSTATIC_LIBRARY\n")
            with self.assertRaisesRegex(ValueError, ":2: not five fields"):
                includecheck.read_link_lists(path)

if __name__ == "__main__":
    unittest.main()
