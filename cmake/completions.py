#!/usr/bin/env python3
"""Writes the shell completions of linkvane-cli from what the program says of
itself (`--help` and `help COMMAND`), so that they cannot drift from it:

  completions.py BIN_DIR bash OUT    the bash completion (complete -F)
  completions.py BIN_DIR zsh OUT     the zsh completion (#compdef)

An option line of a command's help ("  -e static|browser, --engine
static|browser, --engine=NAME") names the option's spellings; a value written
a|b|c offers those words, a FILE value offers file names.
"""
import re
import subprocess
import sys


def run(*args):
    done = subprocess.run(list(args), capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"completions: {' '.join(args)} failed: {done.stderr}")
    return done.stdout


class Option:
    def __init__(self, names, value, text):
        self.names = names    # ["-e", "--engine"]
        self.value = value    # None, "FILE", a word, or a list of choices
        self.text = text      # the first words of its description


def command_options(help_text):
    """The options of a command's help, in their order."""
    options, in_options = [], False
    lines = help_text.splitlines()
    for i, line in enumerate(lines):
        if line == "Options:":
            in_options = True
            continue
        if line.startswith("Exit status:"):
            break
        if not in_options or not line.startswith("  ") or line.startswith("   "):
            continue
        names = []
        for part in line.strip().split(", "):
            m = re.match(r"(-{1,2}[A-Za-z][\w-]*)(?:[ =]\S+)?$", part)
            if m and m.group(1) not in names:
                names.append(m.group(1))
        # One line may name several options ("--urls FILE|-, --select PATH"),
        # or one option's short and long names ("-o FILE|-, --output FILE|-").
        groups = []
        for n in names:
            if groups and n.startswith("--") and not groups[-1][-1].startswith("--"):
                groups[-1].append(n)
            else:
                groups.append([n])
        text = lines[i + 1].strip() if i + 1 < len(lines) else ""
        for group in groups:
            options.append(Option(group, value_kind(line, group), text))
    return options


def value_kind(line, names):
    """What follows the option in its line: None, "file", or choices."""
    for name in names:
        m = re.search(re.escape(name) + r"[ =](\S+?)(?:,|$)", line.strip() + ",")
        if m:
            value = m.group(1)
            if "|" in value and value.upper() != value:
                return value.split("|")
            if value.startswith("FILE"):
                return "file"
            return "word"
    return None


def commands():
    usage = run(BIN, "--help")
    names = []
    for line in usage.splitlines():
        if line.startswith("  linkvane-cli "):
            word = line.split()[1]
            if not word.startswith("-"):
                names.append(word)
    return names


def bash(cmds):
    out = ["# bash completion for linkvane-cli, made from its --help texts.",
           "_linkvane_cli() {",
           '    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}',
           "    COMPREPLY=()",
           "    if [[ $COMP_CWORD -eq 1 ]]; then",
           f'        COMPREPLY=($(compgen -W "{" ".join(cmds)} --help --version" -- "$cur"))',
           "        return",
           "    fi",
           "    local opts=",
           '    case ${COMP_WORDS[1]} in']
    for cmd in cmds:
        if cmd == "help":
            out += ["    help)", f'        COMPREPLY=($(compgen -W "{" ".join(cmds)}" -- "$cur"))',
                    "        return ;;"]
            continue
        opts = command_options(run(BIN, "help", cmd))
        out.append(f"    {cmd})")
        out.append(f'        opts="{" ".join([n for o in opts for n in o.names] + ["-h", "--help"])}"')
        out.append('        case $prev in')
        for o in opts:
            if o.value is None:
                continue
            pattern = "|".join(o.names)
            if o.value == "file":
                reply = 'COMPREPLY=($(compgen -f -- "$cur"))'
            elif isinstance(o.value, list):
                reply = f'COMPREPLY=($(compgen -W "{" ".join(o.value)}" -- "$cur"))'
            else:
                reply = ":"  # a value of the user's own: nothing to offer
            out.append(f"        {pattern}) {reply}; return ;;")
        out.append("        esac ;;")
    out += ["    esac",
            '    if [[ $cur == -* ]]; then',
            '        COMPREPLY=($(compgen -W "$opts" -- "$cur"))',
            "    else",
            '        COMPREPLY=($(compgen -f -- "$cur"))',
            "    fi",
            "}",
            "complete -o filenames -F _linkvane_cli linkvane-cli",
            ""]
    return "\n".join(out)


def zsh_quote(text):
    return text.replace("\\", "\\\\").replace("'", "'\\''").replace("[", "\\[") \
        .replace("]", "\\]").replace(":", "\\:")


def zsh(cmds):
    out = ["#compdef linkvane-cli",
           "# zsh completion for linkvane-cli, made from its --help texts.",
           "_linkvane_cli() {",
           f"    local -a commands=({' '.join(cmds)})",
           "    if (( CURRENT == 2 )); then",
           "        _describe command commands",
           "        return",
           "    fi",
           "    case $words[2] in"]
    for cmd in cmds:
        if cmd == "help":
            out += ["    help) _describe command commands ;;"]
            continue
        specs = []
        for o in command_options(run(BIN, "help", cmd)):
            if o.value == "file":
                action = ":file:_files"
            elif isinstance(o.value, list):
                action = f":value:({' '.join(o.value)})"
            elif o.value:
                action = ":value: "
            else:
                action = ""
            for name in o.names:
                specs.append(f"'{name}[{zsh_quote(o.text)}]{action}'")
        specs.append("'*:file:_files'")
        out.append(f"    {cmd}) _arguments \\")
        out += [f"        {s} \\" for s in specs[:-1]]
        out.append(f"        {specs[-1]} ;;")
    out += ["    esac", "}", '_linkvane_cli "$@"', ""]
    return "\n".join(out)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[2] not in ("bash", "zsh"):
        sys.exit(__doc__)
    BIN = sys.argv[1] + "/linkvane-cli"
    text = bash(commands()) if sys.argv[2] == "bash" else zsh(commands())
    with open(sys.argv[3], "w", encoding="utf-8") as f:
        f.write(text)
