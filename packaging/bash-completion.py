#!/usr/bin/env python3
"""Writes the bash completion of tq4710k-cli from the text of its --help.

    bash-completion.py TQ4710K-CLI OUTPUT

The commands and their options come from the COMMANDS section, the global options from
OPTIONS, so that the completion offers what the tool's own manual lists. An option takes a
value when an upper-case name follows it (--port PORT); PORT completes COMn and serial
devices, DIR folders, FILE files.
"""
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--[a-z][\w-]*|-[a-zA-Z])(?![\w-])(?: ([A-Z][A-Z=]*)\b)?")


def sections(text):
    """{'OPTIONS': [lines], ...}: the lines under each upper-case heading."""
    out, name = {}, None
    for line in text.splitlines():
        if re.fullmatch(r"[A-Z][A-Z ]+", line):
            name = line
            out[name] = []
        elif name:
            out[name].append(line)
    return out


def parse(text):
    s = sections(text)
    global_opts = {}  # option -> metavar or None
    for line in s.get("OPTIONS", []):
        if re.match(r"    -", line):
            found = OPTION.findall(line)
            meta = next((m for _, m in found if m), None)  # "-p, --port PORT": both take it
            for opt, _ in found:
                global_opts[opt] = meta
    commands = {}  # command -> {option: metavar or None}
    current = None
    for line in s.get("COMMANDS", []):
        # "    poll [--function F] ...", "    search", "    identify POSITION"; its synopsis
        # may go on in lines that start with "[" further in.
        head = re.match(r"    ([a-z][a-z-]*)(?=$| \[| [A-Z]| -)(.*)", line)
        if head:
            current = head.group(1)
            commands[current] = {}
            rest = head.group(2)
        elif current and re.match(r" {5,}\[", line):
            rest = line
        else:
            current = None
            continue
        found = list(OPTION.finditer(rest))
        for i, m in enumerate(found):
            meta = m.group(2)
            # "-o, --output FILE": both take the value.
            if not meta and i + 1 < len(found) and rest[m.end():found[i + 1].start()] == ", ":
                meta = found[i + 1].group(2)
            commands[current][m.group(1)] = meta or None
    if not global_opts or not commands:
        sys.exit("bash-completion.py: no OPTIONS or COMMANDS in the --help text")
    return global_opts, commands


def words(opts):
    return " ".join(sorted(opts))


def script(global_opts, commands):
    valued = dict(global_opts)
    for opts in commands.values():
        valued.update(opts)
    kinds = {"PORT": [], "DIR": [], "FILE": []}
    for opt, meta in sorted(valued.items()):
        if meta in kinds:
            kinds[meta].append(opt)

    def alts(opts):
        return "|".join(opts) or "--"  # "--" never comes before a value
    takes_value = sorted(o for o, m in valued.items() if m)
    case_lines = []
    for cmd, opts in commands.items():
        case_lines.append(f'        {cmd}) opts="{words(opts)}" ;;')
    ports = " ".join(f"COM{n}" for n in range(1, 17))
    return f"""# bash completion for tq4710k-cli                          -*- shell-script -*-
# Written from tq4710k-cli --help by packaging/bash-completion.py at build time.

_tq4710k_cli()
{{
    local cur=${{COMP_WORDS[COMP_CWORD]}} prev=
    ((COMP_CWORD > 0)) && prev=${{COMP_WORDS[COMP_CWORD - 1]}}
    local global="{words(global_opts)}"
    local valued=" {' '.join(takes_value)} "
    local commands="{' '.join(commands)}"
    COMPREPLY=()

    # The command is the first word that is neither an option nor an option's value.
    local cmd= i w
    for ((i = 1; i < COMP_CWORD; i++)); do
        w=${{COMP_WORDS[i]}}
        if [[ $w == -* ]]; then
            [[ $w != *=* && $valued == *" $w "* ]] && ((i++))
        elif [[ -z $cmd ]]; then
            cmd=$w
        fi
    done

    # File names may hold blanks: one name a line.
    case $prev in
        {alts(kinds["PORT"])})
            COMPREPLY=($(compgen -W "{ports}" -- "$cur"))
            if [[ -z $cur ]]; then
                COMPREPLY+=($(compgen -G '/dev/ttyUSB*') $(compgen -G '/dev/ttyACM*'))
                mapfile -t -O ${{#COMPREPLY[@]}} COMPREPLY < <(compgen -G '/dev/serial/by-id/*')
            elif [[ $cur == [/.~]* ]]; then
                mapfile -t -O ${{#COMPREPLY[@]}} COMPREPLY < <(compgen -f -- "$cur")
            fi
            return ;;
        {alts(kinds["DIR"])})
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return ;;
        {alts(kinds["FILE"])})
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return ;;
    esac
    [[ $valued == *" $prev "* ]] && return  # a number or a mapping: nothing to offer

    local opts=
    if [[ -z $cmd ]]; then
        [[ $cur == -* ]] || {{ COMPREPLY=($(compgen -W "$commands" -- "$cur")); return; }}
    else
        case $cmd in
{chr(10).join(case_lines)}
        esac
    fi
    COMPREPLY=($(compgen -W "$global $opts" -- "$cur"))
}} &&
    complete -F _tq4710k_cli tq4710k-cli
"""


def main():
    exe, output = sys.argv[1], sys.argv[2]
    text = subprocess.run([exe, "--help"], check=True, capture_output=True, text=True).stdout
    with open(output, "w") as f:
        f.write(script(*parse(text)))


if __name__ == "__main__":
    main()
