"""One timed run of a program, for the comparison scripts in this folder."""
import os
import sys
import time


def run(argv, out, cwd=None, quiet=False):
    """Runs argv (in the folder cwd, when given) with its stdout written to
    the file out, and its stderr dropped when quiet; answers its elapsed
    time, its own processor time (user + system), its peak memory in KB and
    its minor page faults (wait4 gives each run's own figures). Exits when
    the program fails."""
    fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    start = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        if cwd:
            os.chdir(cwd)
        os.dup2(fd, 1)
        if quiet:
            os.dup2(os.open(os.devnull, os.O_WRONLY), 2)
        os.execv(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    elapsed = time.perf_counter() - start
    os.close(fd)
    if status != 0:
        sys.exit("%s failed (%d)" % (" ".join(argv), status))
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, usage.ru_minflt
