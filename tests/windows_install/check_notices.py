"""The Windows downloads carry the notice of everything kova.exe is made of.

    check_notices.py <windows build folder> <zip> <msi>

Every file the linker reads to make kova.exe (traced from the build's own link command)
is followed back to where it comes from: KOVA's sources, a Debian source package
unpacked for the Windows build, or a Debian package of this machine (the compiler's
runtime, MinGW-w64's libraries, the embedded font). Both the portable zip and the
installer (unpacked with msiextract) must hold, as one of their text files, the
copyright file of each of those, and KOVA's own licence; their text files, README.txt
among them, have Windows line endings.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
import link_lines  # noqa: E402

SOURCE_ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# A tree made from another one by the set-up script, not by the build: SQLite's
# single-file amalgamation, made from the sqlite3 source package.
MADE_FROM = {"sqlite-amalgamation": "sqlite3-"}


class CheckFailure(Exception):
    """A check did not hold."""


def expect(condition, message):
    if not condition:
        raise CheckFailure(message)


def text_of(data):
    """The text of a notice, whichever line endings it has."""
    return data.decode("utf-8").replace("\r\n", "\n")


def source_tree_notice(sources, tree):
    """The copyright file of an unpacked Debian source tree (or of the tree it was made
    from)."""
    if tree in MADE_FROM:
        tree = next(name for name in sorted(os.listdir(sources)) if name.startswith(MADE_FROM[tree])
                    and os.path.isdir(os.path.join(sources, name)))
    return os.path.join(sources, tree, "debian", "copyright")


def required_notices(build):
    """{why: notice file} for every component kova.exe is made of."""
    sources = os.path.realpath(os.path.join(SOURCE_ROOT, "build", "windows-sources"))
    notices = {}
    unknown = []
    for linked in link_lines.linked_files(build, "kova.exe"):
        for origin in link_lines.origins(build, linked):
            if origin.startswith(sources + os.sep):
                tree = os.path.relpath(origin, sources).split(os.sep)[0]
                notices["the %s source tree" % tree] = source_tree_notice(sources, tree)
            elif origin.startswith(SOURCE_ROOT + os.sep):
                notices["KOVA"] = os.path.join(SOURCE_ROOT, "LICENSE")
            else:
                package = link_lines.owning_package(origin)
                if package is None:
                    unknown.append(origin)
                else:
                    notices["the %s package" % package] = "/usr/share/doc/%s/copyright" % package
    expect(not unknown, "no package holds %s" % unknown)
    for package in link_lines.HEADER_ONLY_PACKAGES:
        notices["the %s package (header-only)" % package] = "/usr/share/doc/%s/copyright" % package
    return notices


def zip_texts(path):
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist() if name.endswith(".txt")}


def msi_texts(path):
    folder = tempfile.mkdtemp(prefix="kova-msi-")
    try:
        done = subprocess.run(["msiextract", "-C", folder, path], capture_output=True, text=True)
        expect(done.returncode == 0, "msiextract failed: %s" % done.stderr.strip())
        texts = {}
        for root, _, names in os.walk(folder):
            for name in names:
                if name.endswith(".txt"):
                    with open(os.path.join(root, name), "rb") as f:
                        texts[os.path.relpath(os.path.join(root, name), folder)] = f.read()
        return texts
    finally:
        shutil.rmtree(folder)


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build, zip_path, msi_path = (os.path.realpath(a) for a in argv[1:])
    failed = 0
    try:
        notices = required_notices(build)
        print("components: %s" % ", ".join(sorted(notices)))
    except CheckFailure as failure:
        print("FAIL tracing what kova.exe is made of: %s" % failure)
        return 1
    for download, texts_of in (("zip", zip_texts), ("msi", msi_texts)):
        path = zip_path if download == "zip" else msi_path
        try:
            texts = texts_of(path)
            carried = {text_of(data) for data in texts.values()}
            missing = []
            for why, notice in sorted(notices.items()):
                with open(notice, "rb") as f:
                    if text_of(f.read()) not in carried:
                        missing.append("%s (%s)" % (why, notice))
            expect(not missing, "%s lacks the notice of %s" % (os.path.basename(path), "; ".join(missing)))
            expect(any(name.endswith("README.txt") for name in texts), "%s has no README.txt" % os.path.basename(path))
            bare = [name for name, data in texts.items() if data.count(b"\n") != data.count(b"\r\n")]
            expect(not bare, "%s has text files with bare line feeds: %s" % (os.path.basename(path), bare))
            print("ok   the %s carries every notice (%d text files)" % (download, len(texts)))
        except CheckFailure as failure:
            failed += 1
            print("FAIL the %s: %s" % (download, failure))
    print("%d passed, %d failed" % (2 - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
