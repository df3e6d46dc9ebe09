#!/usr/bin/env python3
"""Writes the manual pages from what the programs and the core say of
themselves, so that they cannot drift from them:

  manpages.py cli BIN_DIR TEMPLATE OUT     linkvane-cli(1): the synopsis, the
      commands, their options and the exit statuses from `--help` and
      `help COMMAND`; the rest from TEMPLATE
  manpages.py window BIN_DIR TEMPLATE OUT  linkvane(1): synopsis and options
      from `linkvane --help`
  manpages.py lvt KEY_TOOL MANUAL VERSION TEMPLATE OUT  linkvane.lvt(5): every
      key of the core's key table (as KEY_TOOL, linkvane-task-keys, prints it) with its
      kind and default, described by its row in the HTML manual; a key the
      manual lacks, or whose default it states otherwise, fails the build

A TEMPLATE is roff text with @NAME@ markers: @VERSION@ and, by page,
@SYNOPSIS@, @COMMANDS@, @OPTIONS@, @EXIT_STATUS@, @KEYS@.
"""
import html
import html.parser
import re
import subprocess
import sys


def roff(text):
    """Plain text as roff: backslashes and minus signs escaped, and no line
    beginning with a control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"(?m)^([.'])", r"\\&\1", text)


def bold_options(text):
    """Bold option names and commands in a synopsis or an option line."""
    return re.sub(r"(?<![\w\\])(\\-\\-[\w\\-]+|\\-[A-Za-z])", r"\\fB\1\\fR", text)


def run(*args):
    done = subprocess.run(list(args), capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"manpages: {' '.join(args)} failed: {done.stderr}")
    return done.stdout


def paragraphs(lines):
    """Lines of help text joined into paragraphs (a blank line separates)."""
    out, current = [], []
    for line in lines:
        if not line.strip():
            if current:
                out.append(" ".join(current))
                current = []
            continue
        current.append(line.strip())
    if current:
        out.append(" ".join(current))
    return out


def split_help(text):
    """A command's help: (usage line, description lines, options, exit
    status lines). Options are (name line, description) in order."""
    lines = text.splitlines()
    usage = lines[0].split(": ", 1)[1] if lines and ": " in lines[0] else ""
    description, options, exit_status = [], [], []
    part = description
    for line in lines[1:]:
        if line == "Options:":
            part = options
            continue
        if line.startswith("Exit status:"):
            part = exit_status
            exit_status.append(line[len("Exit status:"):].strip())
            continue
        if part is options:
            if line.startswith("  ") and not line.startswith("   "):
                options.append([line.strip(), []])
            elif line.strip() and options:
                options[-1][1].append(line.strip())
            elif line.strip():
                description.append(line)
            continue
        part.append(line)
    return usage, description, [(n, " ".join(d)) for n, d in options], exit_status


def fill(template, values):
    with open(template, encoding="utf-8") as f:
        text = f.read()
    for name, value in values.items():
        text = text.replace("@" + name + "@", value)
    left = re.findall(r"@[A-Z_]+@", text)
    if left:
        sys.exit(f"manpages: {template} has unknown markers {left}")
    return text


def version_of(program):
    return run(program, "--version").split()[-1]


def cli_page(bin_dir, template, out):
    program = bin_dir + "/linkvane-cli"
    usage = run(program, "--help")
    synopsis, exit_status, in_exit = [], [], False
    for line in usage.splitlines():
        if line.startswith("  linkvane-cli "):
            synopsis.append(line.strip()[len("linkvane-cli "):])
        elif line.startswith("Exit status:"):
            in_exit = True
            exit_status.append(line[len("Exit status:"):].strip())
        elif in_exit:
            exit_status.append(line)
    commands = [s.split()[0] for s in synopsis if not s.startswith("-") and s.split()[0] != "help"]

    synopsis_roff = "".join(
        f".SY linkvane\\-cli\n{bold_options(roff(s))}\n.YS\n" for s in synopsis)
    commands_roff, options = "", {}
    for command in commands:
        cmd_usage, description, cmd_options, _ = split_help(run(program, "help", command))
        commands_roff += f".SS {command}\n.B linkvane\\-cli {roff(cmd_usage[len('linkvane-cli '):])}\n"
        for p in paragraphs(description):
            commands_roff += f".PP\n{roff(p)}\n"
        for name, text in cmd_options:
            if name == "-h, --help":
                continue  # every command has it: the entry below
            options.setdefault(name, [text, []])[1].append(command)
    options_roff = ""
    for name, (text, used_by) in options.items():
        options_roff += (f".TP\n{bold_options(roff(name))}\n{roff(text)}\n"
                         f"({', '.join(used_by)})\n")
    options_roff += (".TP\n\\fB\\-\\-help\\fR, \\fBhelp\\fR [\\fICOMMAND\\fR]\n"
                     "shows the usage, or what a command does and its options; after a\n"
                     "command, \\fB\\-h\\fR or \\fB\\-\\-help\\fR shows that command's help\n"
                     ".TP\n\\fB\\-\\-version\\fR\nshows the program's version\n")
    exit_roff = "\n".join(roff(p) for p in paragraphs(exit_status)) + "\n"
    write(out, fill(template, {
        "VERSION": version_of(program), "SYNOPSIS": synopsis_roff, "COMMANDS": commands_roff,
        "OPTIONS": options_roff, "EXIT_STATUS": exit_roff}))


def window_page(bin_dir, template, out):
    program = bin_dir + "/linkvane"
    lines = run(program, "--help").splitlines()
    synopsis = lines[0].split(": ", 1)[1].split(" ", 1)[1]
    # Option lines: the name, two blanks or more, the text; deeper lines go on.
    options = []
    for line in lines[1:]:
        m = re.match(r"^  (\S+)\s{2,}(.*)$", line)
        if m:
            options.append([m.group(1), m.group(2)])
        elif options and line.startswith("    ") and line.strip():
            options[-1][1] += " " + line.strip()
    options_roff = "".join(f".TP\n{bold_options(roff(n))}\n{roff(t)}\n" for n, t in options)
    write(out, fill(template, {
        "VERSION": version_of(program),
        "SYNOPSIS": f".SY linkvane\n{bold_options(roff(synopsis))}\n.YS\n",
        "OPTIONS": options_roff}))


class KeyRows(html.parser.HTMLParser):
    """The rows of the key tables of the manual ([Input], [Extract], ...):
    section -> key -> (default text, meaning text)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.sections, self.section, self.cells, self.cell = {}, None, None, None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "h3":
            m = re.match(r"keys-(\w+)$", attrs.get("id", ""))
            self.section = m.group(1).capitalize() if m else None
        elif tag in ("h2",):
            self.section = None
        elif self.section and tag == "tr":
            self.cells = []
        elif self.cells is not None and tag == "td":
            self.cell = []

    def handle_endtag(self, tag):
        if tag == "td" and self.cell is not None:
            self.cells.append(" ".join("".join(self.cell).split()))
            self.cell = None
        elif tag == "tr" and self.cells is not None:
            if len(self.cells) == 3:
                self.sections.setdefault(self.section, {})[self.cells[0]] = tuple(self.cells[1:])
            self.cells = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


def lvt_page(key_tool, manual, version, template, out):
    rows = KeyRows()
    with open(manual, encoding="utf-8") as f:
        rows.feed(f.read())
    problems, keys_roff, section = [], "", None
    table = [line.split("\t") for line in run(key_tool).splitlines() if line.strip()]
    for sec, key, qualified, kind, default, when_set in table:
        row = rows.sections.get(sec, {}).get(key)
        if row is None:
            problems.append(f"the manual's [{sec}] table has no row for {key}")
            continue
        manual_default, meaning = row
        said = "" if manual_default.startswith("empty") else manual_default
        if said != default:
            problems.append(f"the manual gives {key} the default '{manual_default}', "
                            f"the program '{default}'")
        if sec != section:
            section = sec
            keys_roff += f".SS [{sec}]\n"
        shown_default = default if default else "empty"
        extra = "; written only when it differs from the default" if when_set == "yes" else ""
        name = f" (on the command line {qualified})" if qualified != key else ""
        keys_roff += (f".TP\n.B {key}\n"
                      f"{roff(meaning)}\n.br\n"
                      f"Value: {roff(kind)}; default: {roff(shown_default)}{roff(extra)}"
                      f"{roff(name)}.\n")
    for sec, keys in rows.sections.items():
        for key in keys:
            if not any(t[0] == sec and t[1] == key for t in table):
                problems.append(f"the manual's [{sec}] table names {key}, which the program lacks")
    if problems:
        sys.exit("manpages: " + "\n".join(problems))
    write(out, fill(template, {"VERSION": version, "KEYS": keys_roff}))


def write(out, text):
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)

if __name__ == "__main__":
    kind = sys.argv[1]
    if kind == "cli":
        cli_page(*sys.argv[2:5])
    elif kind == "window":
        window_page(*sys.argv[2:5])
    elif kind == "lvt":
        lvt_page(*sys.argv[2:7])
    else:
        sys.exit(__doc__)
