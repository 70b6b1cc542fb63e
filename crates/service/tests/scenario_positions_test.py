"""Checks that every scenario's recorded position points at its name.

Usage: scenario_positions_test.py RUNNER REPOSITORY_ROOT

Lists the runner's scenarios in the json format and reads each one's source
file at its start line and column: the scenario's name must stand there, and
its end column must be the start column plus the name's length.
"""

import json
import os
import subprocess
import sys
import unittest

RUNNER = sys.argv[1] if len(sys.argv) > 1 else ""
ROOT = sys.argv[2] if len(sys.argv) > 2 else ""


class ScenarioPositions(unittest.TestCase):
    def test_positions_point_at_names(self):
        env = dict(os.environ, SERVICE_TEST_UNSTABLE="1")
        result = subprocess.run([RUNNER, "-Z", "unstable-options", "--list", "--format", "json"],
                                capture_output=True, env=env, check=True)
        scenarios = [json.loads(line) for line in result.stdout.decode().splitlines()]
        self.assertEqual(len(scenarios), 3)
        for scenario in scenarios:
            with self.subTest(scenario["name"]):
                name = scenario["name"]
                self.assertEqual(scenario["source_path"],
                                 "crates/service/tests/merge_pipeline_tests.cpp")
                with open(os.path.join(ROOT, scenario["source_path"]), encoding="utf-8") as f:
                    line = f.read().splitlines()[scenario["start_line"] - 1]
                start = scenario["start_col"] - 1
                self.assertEqual(line[start:start + len(name)], name)
                self.assertEqual(scenario["end_line"], scenario["start_line"])
                self.assertEqual(scenario["end_col"], scenario["start_col"] + len(name))
                self.assertFalse(scenario["ignore"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
