#!/usr/bin/env python3
"""The window's command line, read before the window system starts, and the one configuration
folder of the programs of one folder.

    window_options_test.py TQ4710K TQ4710K-CLI

- --help, --version and every refusal of a bad command line answer without a display (no
  DISPLAY, the xcb platform: a window system that cannot start), a refusal with exit 2 naming
  the option;
- an option of Qt (-platform) is taken, anything else that is not an option is refused;
- the window and the tool beside it (build/bin, as an install) name one configuration folder.
"""
import os
import subprocess
import sys
import tempfile

faults = []


def run(args, display=False):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["QT_QPA_PLATFORM"] = "offscreen" if display else "xcb"
    return subprocess.run(args, capture_output=True, text=True, env=env, timeout=60)


def folder_of_run(help_text):
    lines = help_text.splitlines()
    for i, line in enumerate(lines):
        if line.strip() == "For this run:" and i + 1 < len(lines):
            return lines[i + 1].strip()
    return None


def main():
    window, cli = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        config = os.path.join(tmp, "配置")
        r = run([window, "--config-dir", config, "--help"])
        if r.returncode != 0 or folder_of_run(r.stdout) != config:
            faults.append(f"--help without a display: exit {r.returncode}, folder "
                          f"{folder_of_run(r.stdout)!r}, not {config!r}: {r.stderr}")
        r = run([window, "--version"])
        if r.returncode != 0 or not r.stdout.startswith("tq4710k "):
            faults.append(f"--version without a display: exit {r.returncode}: {r.stderr}")

        refused = [
            (["--view", "bogus"], "--view takes standard, extended, overview or chart, not 'bogus'"),
            (["--view"], "--view needs a value"),
            (["--journal-entries", "999"], "--journal-entries takes a number from 1000"),
            (["--journal-entries", "12x4"], "not '12x4'"),
            (["--config-dir="], "--config-dir needs a folder"),
            (["--simulate=1"], "--simulate takes no value"),
        ]
        for args, said in refused:
            r = run([window, "--config-dir", config] + args)
            if r.returncode != 2 or said not in r.stderr:
                faults.append(f"tq4710k {' '.join(args)}: exit {r.returncode}, said {r.stderr!r}, "
                              f"not {said!r}")

        # Qt's own options pass; what neither knows is refused (the window system runs here).
        for args, said in [(["-platform", "offscreen", "--bogus"], "unknown argument '--bogus'"),
                           (["-platform", "offscreen", "stray"], "unknown argument 'stray'")]:
            r = run([window, "--config-dir", config] + args, display=True)
            if r.returncode != 2 or said not in r.stderr:
                faults.append(f"tq4710k {' '.join(args)}: exit {r.returncode}, said {r.stderr!r}")

    # Beside each other, the window and the tool keep one configuration folder (a port
    # assigned in the window is the tool's too).
    shown = {p: folder_of_run(run([p, "--help"]).stdout) for p in (window, cli)}
    if os.path.dirname(window) != os.path.dirname(cli):
        faults.append(f"the window and the tool are built into different folders: {shown}")
    elif len(set(shown.values())) != 1 or None in shown.values():
        faults.append(f"the window and the tool name different configuration folders: {shown}")

    for f in faults:
        print("FAIL:", f)
    if faults:
        sys.exit(1)
    print("the window's command line and the programs' one folder: all cases pass")


if __name__ == "__main__":
    main()
