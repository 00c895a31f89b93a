"""The README's Python example, run on the fake machine it names, prints what the README says."""

import os
import pathlib
import re
import subprocess
import sys


def test_the_readme_example_prints_what_it_shows():
    readme = pathlib.Path(__file__).parents[2].joinpath("README.md").read_text(encoding="utf-8")
    section = readme[readme.index("## Python\n"):]
    section = section[:section.index("\n## ", 1)]
    code, output = re.findall(r"```(?:python)?\n(.*?)```", section, re.S)[:2]
    assert "tests/devices/desktop-superio.umockdev" in section
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            timeout=60, check=False, env=dict(os.environ))
    assert result.returncode == 0, result.stderr
    assert result.stdout == output
