"""What the build links into a program, read from the link statement in its
build.ninja: the libraries and the flags, in the order the linker gets them."""

import os
import shlex


def link_statement(build, target):
    """(LINK_LIBRARIES, LINK_FLAGS) of the build statement that links `target`."""
    with open(os.path.join(build, "build.ninja")) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        if line.startswith("build %s: " % target) and "_EXECUTABLE_LINKER_" in line:
            variables = {}
            for body in lines[i + 1:]:
                if not body.startswith("  "):
                    break
                key, _, value = body.strip().partition(" = ")
                variables[key] = value
            return shlex.split(variables.get("LINK_LIBRARIES", "")), shlex.split(variables.get("LINK_FLAGS", ""))
    raise ValueError("%s has no link statement for %s" % (os.path.join(build, "build.ninja"), target))


def static_archives(build, target):
    """The static libraries on the link line of `target`, as absolute paths."""
    libraries, _ = link_statement(build, target)
    return [os.path.normpath(os.path.join(build, item)) for item in libraries if item.endswith(".a")]
