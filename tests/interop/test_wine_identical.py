#!/usr/bin/env python3
"""The Windows tool, under Wine, encodes, describes, checks and decodes (to
every output form) the sample image to exactly the bytes the Linux tool
gives. Skipped (exit 77) when
the win32 build has no tool yet.

usage: test_wine_identical.py LINUX_TOOL WINDOWS_TOOL SOURCE_DIR"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    linux_tool, windows_tool, source = (os.path.abspath(a) for a in sys.argv[1:4])
    if not os.path.exists(windows_tool):
        print("skipped: no Windows build at " + windows_tool)
        return 77
    wine_run = [os.path.join(source, "scripts", "wine-run"),
                os.path.join(os.path.dirname(os.path.dirname(windows_tool)), "wineprefix"), windows_tool]
    sample = os.path.join(source, "examples", "sample.png")
    scratch = tempfile.mkdtemp(prefix="wpg-wine-")
    try:
        outputs = {}
        for name, tool in (("linux", [linux_tool]), ("windows", wine_run)):
            # Relative names, so that both tools print the same ones.
            work = os.path.join(scratch, name)
            os.mkdir(work)
            shutil.copy(sample, work)
            def run(*arguments):
                result = subprocess.run(tool + list(arguments), cwd=work, capture_output=True, timeout=300)
                if result.returncode != 0:
                    raise SystemExit("%s tool failed on %s: %s" % (name, arguments, result.stderr.decode()))
                return result.stdout
            for depth in ("1", "4", "8"):
                run("encode", "--depth", depth, "--dither", "sample.png", "sample-%s.wpg" % depth)
            files = ["sample-1.wpg", "sample-4.wpg", "sample-8.wpg"]
            info = run("info", *files) + run("info", "--json", *files)
            info += run("check", "--json", *files)
            run("decode", "--out-dir", "decoded", *files)
            decoded = [os.path.join("decoded", f[:-4] + ".png") for f in files]
            # Every output form: colour tables, Netpbm, and 24-bit.
            for form, extra in (("bmp", []), ("pnm", []), ("png", ["--format", "rgb"])):
                out_dir = "decoded-%s%s" % (form, "-rgb" if extra else "")
                run("decode", "--out-dir", out_dir, "--format", form, *(extra + files))
                decoded += [os.path.join(out_dir, f[:-4] + "." + form) for f in files]
            outputs[name] = {"info": info}
            for path in files + decoded:
                with open(os.path.join(work, path), "rb") as f:
                    outputs[name][path] = f.read()
        differing = [key for key in outputs["linux"] if outputs["linux"][key] != outputs["windows"][key]]
        if differing:
            print("differ between the builds: " + ", ".join(differing))
            return 1
        print("identical: " + ", ".join(sorted(outputs["linux"])))
        return 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
