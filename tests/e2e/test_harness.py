"""The program exists and starts: the minimal check that the harness itself works."""

from harness import ProgramTest, run


class HarnessTest(ProgramTest):
    def test_program_runs(self):
        result = run(["--help"])
        self.assertIsInstance(result.status, int)


if __name__ == "__main__":
    import unittest
    unittest.main()
