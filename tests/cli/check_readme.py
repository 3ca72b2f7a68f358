#!/usr/bin/env python3
"""Keeps the README's command-line section true:
- every line of its demo examples (the code blocks that start with the ondrel-cli alias) runs as
  written, from a folder laid out as the repository after `make release`, and succeeds;
- every command of `ondrel-cli --help` is named in the README, and every option the README's
  table gives every drive command is in each drive command's --help.

    check_readme.py <ondrel-cli> <README.md>
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ALIAS = "alias ondrel-cli="
DRIVE_COMMANDS = ["list", "info", "smart", "analyze", "upgrade", "jfs"]


def code_blocks(text):
    return re.findall(r"^```[^\n]*\n(.*?)^```", text, flags=re.S | re.M)


def example_blocks(readme):
    return [block.splitlines() for block in code_blocks(readme) if block.startswith(ALIAS)]


def run_example(root, alias, line):
    script = root / "example.sh"
    script.write_text(f"shopt -s expand_aliases\n{alias}\n{line}\n")
    return subprocess.run(["bash", str(script)], cwd=root, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=600, check=False)


def check_examples(cli, readme, failures):
    blocks = example_blocks(readme)
    if not blocks:
        failures.append("the README has no example block starting with " + ALIAS)
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "build/release").mkdir(parents=True)
        shutil.copy2(cli, root / "build/release/ondrel-cli")
        ran = 0
        for block in blocks:
            alias = block[0]
            for line in block[1:]:
                if not line.startswith("ondrel-cli"):
                    continue
                done = run_example(root, alias, line)
                ran += 1
                # 3: upgrades done, the computer must be restarted to complete one.
                allowed = (0, 3) if " upgrade " in line else (0,)
                if done.returncode not in allowed:
                    failures.append(f"README example '{line}': exit status {done.returncode}\n{done.stderr[-1500:]}")
        print(f"{ran} README examples run")


def help_of(cli, *args):
    return subprocess.run([cli, *args], capture_output=True, text=True, timeout=60, check=False).stdout


def check_help(cli, readme, failures):
    commands = re.findall(r"^  ([a-z]+) {2,}", help_of(cli, "--help"), flags=re.M)
    if len(commands) < 10:
        failures.append(f"ondrel-cli --help lists only {commands}")
    for command in commands:
        if f"`{command}`" not in readme and f"ondrel-cli {command}" not in readme:
            failures.append(f"the README does not name the command {command}")
    table = re.findall(r"^\| `(--[a-z-]+)", readme, flags=re.M)
    if not table:
        failures.append("the README has no table of the options every drive command takes")
    for command in DRIVE_COMMANDS:
        text = help_of(cli, command, "--help")
        for option in table:
            if option not in text:
                failures.append(f"ondrel-cli {command} --help does not give {option}, which the README promises")


def main():
    cli = pathlib.Path(sys.argv[1]).resolve()
    readme = pathlib.Path(sys.argv[2]).read_text()
    failures = []
    check_help(cli, readme, failures)
    check_examples(cli, readme, failures)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
