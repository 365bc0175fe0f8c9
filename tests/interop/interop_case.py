"""What the interop tests share: the tool's path from the command line, a
scratch directory per test class, and running the tool."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = None


class ToolTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="wpg-interop-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def wpg(self, *arguments):
        """Runs the tool; (exit status, standard output, standard error)."""
        result = subprocess.run([TOOL] + [str(a) for a in arguments], capture_output=True, timeout=300)
        return result.returncode, result.stdout.decode(), result.stderr.decode()

    def wpg_ok(self, *arguments):
        status, out, err = self.wpg(*arguments)
        self.assertEqual(status, 0, "wpg %s: %s" % (" ".join(map(str, arguments)), err))
        return out


def main():
    global TOOL
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
