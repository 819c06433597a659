"""What a build links into a program, and where each piece comes from.

``linked_files`` runs the program's own link command from the build (ninja) once more,
into a temporary folder, with the linker tracing its inputs: the objects and static
libraries named on the link line and the ones the compiler adds (its runtime, start-up
files and, for a static link, the system libraries). ``origins`` follows every piece
built in the tree back to its source files; ``owning_package`` names the Debian package
of a file outside it.
"""

import os
import re
import shutil
import subprocess
import tempfile

# Header-only libraries whose code the program compiles in: no link line shows them.
HEADER_ONLY_PACKAGES = ("nlohmann-json3-dev",)


def _ninja(build, *arguments):
    done = subprocess.run(["ninja", "-C", build, *arguments], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("ninja %s failed: %s" % (" ".join(arguments), done.stderr.strip()))
    return done.stdout


def linked_files(build, target):
    """The absolute paths of every file the linker reads to make `target`."""
    command = _ninja(build, "-t", "commands", target).splitlines()[-1]
    command = re.sub(r"^:\s*&&\s*", "", command)
    command = re.sub(r"\s*&&\s*:\s*$", "", command)
    scratch = tempfile.mkdtemp(prefix="kova-link-")
    try:
        output = os.path.join(scratch, os.path.basename(target))
        command = re.sub(r"(^|\s)-o\s+%s(\s|$)" % re.escape(target), r"\1-o %s\2" % output, command)
        command = re.sub(r"--out-implib,\S+", "--out-implib,%s" % os.path.join(scratch, "implib.a"), command)
        done = subprocess.run(command + " -Wl,--trace", shell=True, cwd=build, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("the traced link of %s failed: %s" % (target, done.stderr.strip()))
    finally:
        shutil.rmtree(scratch)
    files = []
    for line in done.stdout.splitlines():
        path = re.sub(r"\(.*\)$", "", line.strip())  # "archive(member)" names the archive
        if path:
            path = os.path.realpath(os.path.join(build, path))
            if path not in files:
                files.append(path)
    return files


def _inputs(build, path):
    """The explicit inputs of the build statement that makes `path` (relative to the
    build folder); empty for a file no statement makes."""
    relative = os.path.relpath(path, build)
    done = subprocess.run(["ninja", "-C", build, "-t", "query", relative], capture_output=True, text=True)
    if done.returncode != 0:
        return []
    inputs, reading = [], False
    for line in done.stdout.splitlines():
        if line.startswith("  input:"):
            reading = True
        elif line.startswith("  outputs:"):
            break
        elif reading and line.startswith("    ") and not line.strip().startswith(("|", "||")):
            inputs.append(os.path.realpath(os.path.join(build, line.strip())))
    return inputs


def origins(build, path):
    """The files outside the build folder that a built file was made from (a library's
    objects' sources, a generated source's inputs), found through the build's own
    statements; a file outside the build folder is its own origin."""
    build = os.path.realpath(build)
    if not path.startswith(build + os.sep):
        return [path]
    found = []
    for source in _inputs(build, path):
        for origin in origins(build, source):
            if origin not in found:
                found.append(origin)
    return found


def owning_package(path):
    """The installed Debian package that holds `path`; with merged /usr it may list the
    file under /lib or /usr/lib, whichever it shipped."""
    real = os.path.realpath(path)
    candidates = [real, path]
    if real.startswith("/usr/"):
        candidates.append(real[len("/usr"):])
    else:
        candidates.append("/usr" + real)
    for candidate in candidates:
        done = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True, text=True)
        if done.returncode == 0:
            return done.stdout.split(":")[0]
    return None
