"""What the benchmark scripts share: ImageMagick as the peer program (Debian's
convert by its own name, with a resource policy that lets it read images as
large as the tool takes) and whole-process runs measured by /usr/bin/time."""
import os
import statistics
import subprocess

CONVERT = "/usr/bin/convert-im6.q16"

# ImageMagick's stock policy refuses these sizes; this one lets it read them
# (in memory where it fits, else in its disk cache).
POLICY = """<policymap>
  <policy domain="resource" name="width" value="64KP"/>
  <policy domain="resource" name="height" value="64KP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="16GiB"/>
  <policy domain="resource" name="disk" value="64GiB"/>
</policymap>
"""


def magick_environment(folder):
    """The environment under which CONVERT takes POLICY, written into folder."""
    with open(os.path.join(folder, "policy.xml"), "w") as f:
        f.write(POLICY)
    return dict(os.environ, MAGICK_CONFIGURE_PATH=folder)


def measure(command, runs, env=None):
    """Median wall seconds, CPU percent and peak resident kilobytes of runs
    runs of command; a failed run ends the benchmark with its message."""
    seconds, cpu, peaks = [], [], []
    for _ in range(runs):
        result = subprocess.run(["/usr/bin/time", "-f", "%e %P %M"] + command, capture_output=True, env=env)
        if result.returncode != 0:
            raise SystemExit("%s failed: %s" % (" ".join(command), result.stderr.decode(errors="replace")))
        elapsed, percent, peak = result.stderr.decode().strip().splitlines()[-1].split()
        seconds.append(float(elapsed))
        cpu.append(int(percent.rstrip("%")))
        peaks.append(int(peak))
    return statistics.median(seconds), statistics.median(cpu), statistics.median(peaks)
