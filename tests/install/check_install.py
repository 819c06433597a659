"""The installed program and its Debian package.

    python3 check_install.py <release-build-folder> <kova_<version>_amd64.deb>

Installs the build into a temporary prefix and checks the tree: the exact file list,
the icons (every hicolor size, the 256-pixel one identical to the window icon), the
desktop entry and the AppStream metainfo under their validators, the manual page and
the copyright file, which carries the notice of every static library the linker puts
into the program, of the Debian source packages compiled into it and of the
header-only libraries compiled in. Then checks that the
package holds the same files under /usr, declares exactly the packages that provide
the libraries the program links against, and names the sources of what it embeds.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import link_lines  # noqa: E402

APP_ID = "org.kova.Kova"
ICON_SIDES = (16, 32, 48, 64, 128, 256, 512)
# The start-up files and helper archives of the C library and the compiler, which every
# program links statically under their licences' runtime exceptions.
SYSTEM_RUNTIME_PACKAGES = re.compile(r"^(libc6-dev|libgcc-\d+-dev)$")
SOURCE_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
EXPECTED_FILES = {
    "bin/kova",
    "share/applications/%s.desktop" % APP_ID,
    "share/metainfo/%s.metainfo.xml" % APP_ID,
    "share/man/man1/kova.1.gz",
    "share/doc/kova/copyright",
    "share/doc/kova/changelog.gz",
} | {"share/icons/hicolor/%dx%d/apps/%s.png" % (side, side, APP_ID) for side in ICON_SIDES}


class CheckFailure(Exception):
    """A check did not hold."""


def expect(condition, message):
    if not condition:
        raise CheckFailure(message)


def run(command, **kwargs):
    """Runs `command`; its result, failing the check when it exits with an error."""
    done = subprocess.run(command, capture_output=True, **kwargs)
    expect(done.returncode == 0, "%s failed (%d): %s%s" % (" ".join(command), done.returncode,
                                                             done.stdout.decode(errors="replace"),
                                                             done.stderr.decode(errors="replace")))
    return done


def files_below(folder):
    found = set()
    for root, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def project_version(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        match = re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.+)$", f.read(), re.M)
    expect(match, "no project version in the build's cache")
    return match.group(1)


def entry_values(path):
    """The keys of a desktop entry's [Desktop Entry] group."""
    values = {}
    with open(path) as f:
        for line in f:
            key, sep, value = line.rstrip("\n").partition("=")
            if sep:
                values[key] = value
    return values


def rgba_pixels(png):
    """The PNG's pixels as RGBA8 bytes, decoded by ImageMagick."""
    return run(["convert", png, "-depth", "8", "rgba:-"]).stdout


def png_header(png):
    """(width, height, bit depth, colour type) from the IHDR chunk."""
    with open(png, "rb") as f:
        head = f.read(29)
    expect(head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "%s is not a PNG" % png)
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big"), head[24], head[25]


def window_icon(build):
    """The RGBA bytes compiled into the program as its window icon."""
    with open(os.path.join(build, "generated", "embedded_icon.cpp")) as f:
        text = f.read()
    body = text[text.index("= {") + 3:text.index("};")]
    values = [int(v) for v in re.findall(r"\d+", body)]
    return bytes(values[:-1])  # the array ends with one zero byte past the pixels


def owning_package(path):
    """The installed package that holds `path`, failing the check when none does."""
    package = link_lines.owning_package(path)
    expect(package is not None, "no installed package holds %s" % path)
    return package


def copyright_stanza(package, path=None):
    """(holders, licence names) of the "Files: *" stanza of a package's copyright file
    (or of the copyright file at `path`)."""
    with open(path or "/usr/share/doc/%s/copyright" % package) as f:
        text = f.read()
    match = re.search(r"^Files: \*\nCopyright: (.+)\nLicense: (.+)$", text, re.M)
    expect(match, "the copyright file of %s has no Files: * stanza" % package)
    return match.group(1), [name for name in re.split(r"[\s,]+", match.group(2)) if name not in ("", "or", "and")]


# --- The installed tree -------------------------------------------------------------


def installed_tree_holds_exactly_the_program_files(build, prefix, deb):
    found = files_below(prefix)
    expect(found == EXPECTED_FILES, "missing %s, unexpected %s" % (sorted(EXPECTED_FILES - found),
                                                                   sorted(found - EXPECTED_FILES)))
    expect(os.access(os.path.join(prefix, "bin/kova"), os.X_OK), "bin/kova is not executable")


def icons_come_at_every_size_from_the_window_icon_drawing(build, prefix, deb):
    for side in ICON_SIDES:
        png = os.path.join(prefix, "share/icons/hicolor/%dx%d/apps/%s.png" % (side, side, APP_ID))
        expect(png_header(png) == (side, side, 8, 6), "%s is not %dx%d RGBA8: %r" % (png, side, side, png_header(png)))
        pixels = rgba_pixels(png)
        alpha = lambda x, y: pixels[(y * side + x) * 4 + 3]  # noqa: E731
        # The rounded tile leaves the corners clear and covers the middle.
        expect(alpha(0, 0) == 0 and alpha(side - 1, side - 1) == 0, "%d-pixel icon has opaque corners" % side)
        expect(alpha(side // 2, side // 2) == 255, "%d-pixel icon is not opaque in the middle" % side)
    png = os.path.join(prefix, "share/icons/hicolor/256x256/apps/%s.png" % APP_ID)
    expect(rgba_pixels(png) == window_icon(build), "the 256-pixel icon differs from the window icon")


def desktop_entry_validates_and_names_the_icon_and_window_class(build, prefix, deb):
    path = os.path.join(prefix, "share/applications/%s.desktop" % APP_ID)
    done = run(["desktop-file-validate", path])
    expect(done.stdout + done.stderr == b"", "desktop-file-validate: %s" % (done.stdout + done.stderr).decode())
    values = entry_values(path)
    for key, wanted in (("Type", "Application"), ("Exec", "kova"), ("Icon", APP_ID), ("StartupWMClass", APP_ID)):
        expect(values.get(key) == wanted, "desktop entry %s is %r, not %r" % (key, values.get(key), wanted))


def metainfo_validates_and_describes_this_release(build, prefix, deb):
    path = os.path.join(prefix, "share/metainfo/%s.metainfo.xml" % APP_ID)
    run(["appstreamcli", "validate", "--no-net", path])
    with open(path) as f:
        text = f.read()
    for fragment in ("<id>%s</id>" % APP_ID,
                     '<launchable type="desktop-id">%s.desktop</launchable>' % APP_ID,
                     '<release version="%s"' % project_version(build),
                     "<project_license>"):
        expect(fragment in text, "metainfo lacks %s" % fragment)
    # No address that leads nowhere: the reserved example domains are placeholders.
    placeholders = re.findall(r"[\w.-]*\.(?:example|invalid|test)\b[^\s<\"]*", text)
    expect(not placeholders, "metainfo holds placeholder addresses %r" % placeholders)


def manual_page_renders_cleanly_and_lists_the_files(build, prefix, deb):
    page = os.path.join(prefix, "share/man/man1/kova.1.gz")
    done = run(["man", "--warnings", "-l", page], env={**os.environ, "MANWIDTH": "80", "MAN_KEEP_FORMATTING": ""})
    expect(done.stderr == b"", "man reports: %s" % done.stderr.decode())
    text = done.stdout.decode()
    expect("KOVA %s" % project_version(build) in text, "manual page does not carry the version")
    for name in ("kova.sqlite3", "kova.key", "kova.lock", "kova-export-", "account-key", "window.state", "imgui.ini"):
        expect(name in text, "manual page does not mention %s" % name)
    # The window's parts and the labels a viewer may wonder about.
    flat = " ".join(text.split())
    for label in ("Cold Start", "Entertainment", "Identity Probe", "cold pool", "reward updates", "Match",
                  "evidence", "calibration default", "Signatures", "Current Field", "Attractors", "status bar",
                  "light or dark"):
        expect(label in flat, "manual page does not explain %r" % label)


def copyright_covers_the_program_and_the_embedded_font(build, prefix, deb):
    with open(os.path.join(prefix, "share/doc/kova/copyright")) as f:
        text = f.read()
    with open("/usr/share/doc/fonts-inter/copyright") as f:
        font_copyright = re.search(r"^Files: \*\nCopyright: (.+)$", f.read(), re.M).group(1)
    expect(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
           "copyright is not in the machine-readable format")
    expect("\nCopyright: %s\n" % font_copyright in text, "copyright lacks the Inter font's holders")
    for licence in ("MIT", "OFL-1.1", "Apache-2.0"):
        expect(re.search(r"^License: %s\n " % re.escape(licence), text, re.M),
               "copyright lacks the text of the %s licence" % licence)


def embedded_static_libraries(build):
    """The packages of the static libraries the linker reads to make the program, apart
    from KOVA's own and the system's runtime."""
    packages = set()
    for linked in link_lines.linked_files(build, "kova"):
        if not linked.endswith(".a"):
            continue
        if linked.startswith(os.path.realpath(build) + os.sep):
            expect(os.path.basename(linked).startswith("libkova_"), "%s is built here but is not KOVA's" % linked)
            continue
        package = owning_package(linked)
        if not SYSTEM_RUNTIME_PACKAGES.match(package):
            packages.add(package)
    return packages


def embedded_source_trees(build):
    """The unpacked Debian source packages (folders of build/linux-sources) that the
    libraries built here are compiled from, followed from the program's link back to
    their source files."""
    sources = os.path.realpath(os.path.join(SOURCE_ROOT, "build", "linux-sources"))
    trees = set()
    for linked in link_lines.linked_files(build, "kova"):
        if not (linked.endswith(".a") and linked.startswith(os.path.realpath(build) + os.sep)):
            continue
        for origin in link_lines.origins(build, linked):
            if origin.startswith(sources + os.sep):
                trees.add(os.path.join(sources, os.path.relpath(origin, sources).split(os.sep)[0]))
    return trees


def source_release(tree):
    """"<source> (= <version>)" of an unpacked Debian source package."""
    source = run(["dpkg-parsechangelog", "-l", os.path.join(tree, "debian", "changelog"), "-S", "Source"]).stdout
    version = run(["dpkg-parsechangelog", "-l", os.path.join(tree, "debian", "changelog"), "-S", "Version"]).stdout
    return "%s (= %s)" % (source.decode().strip(), version.decode().strip())


def copyright_carries_the_notice_of_every_embedded_component(build, prefix, deb):
    with open(os.path.join(prefix, "share/doc/kova/copyright")) as f:
        text = f.read()
    static = embedded_static_libraries(build)
    trees = embedded_source_trees(build)
    expect(static or trees, "the program embeds no other project's library; the check has nothing to find")
    notices = [(package, None) for package in sorted(static | set(link_lines.HEADER_ONLY_PACKAGES))]
    notices += [(os.path.basename(tree), os.path.join(tree, "debian", "copyright")) for tree in sorted(trees)]
    for package, path in notices:
        holders, licences = copyright_stanza(package, path)
        expect("\nCopyright: %s\n" % holders in text, "copyright lacks the holders of %s (%s)" % (package, holders))
        for licence in licences:
            expect(re.search(r"^License: %s\n " % re.escape(licence), text, re.M),
                   "copyright lacks the text of %s's licence %s" % (package, licence))


# --- The Debian package -------------------------------------------------------------


def package_holds_the_installed_tree_under_usr(build, prefix, deb):
    listing = run(["dpkg-deb", "--contents", deb]).stdout.decode().splitlines()
    files = {line.split()[-1].removeprefix("./usr/") for line in listing if not line.startswith("d")}
    expect(files == EXPECTED_FILES, "package misses %s, has extra %s" % (sorted(EXPECTED_FILES - files),
                                                                        sorted(files - EXPECTED_FILES)))
    fields = {key: run(["dpkg-deb", "--field", deb, key]).stdout.decode().strip()
              for key in ("Package", "Version", "Architecture")}
    wanted = {"Package": "kova", "Version": project_version(build), "Architecture": "amd64"}
    expect(fields == wanted, "control fields %r, not %r" % (fields, wanted))
    expect(os.path.basename(deb) == "kova_%s_amd64.deb" % wanted["Version"], "package file is %s" % deb)


def package_depends_on_exactly_the_providers_of_the_linked_libraries(build, prefix, deb):
    depends = run(["dpkg-deb", "--field", deb, "Depends"]).stdout.decode()
    declared = {re.match(r"\s*([a-z0-9.+-]+)", group.split("|")[0]).group(1) for group in depends.split(",")}

    unpacked = tempfile.mkdtemp(prefix="kova-deb-")
    try:
        run(["dpkg-deb", "--extract", deb, unpacked])
        binary = os.path.join(unpacked, "usr/bin/kova")
        dynamic = run(["readelf", "--dynamic", binary]).stdout.decode()
        sections = run(["readelf", "--section-headers", binary]).stdout.decode()
        expect(".debug_info" not in sections and ".symtab" not in sections, "the packaged program is not stripped")
    finally:
        shutil.rmtree(unpacked)
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", dynamic)
    # ldconfig lives in /sbin, which is not on an ordinary user's PATH.
    ldconfig = shutil.which("ldconfig") or shutil.which("ldconfig", path="/usr/sbin:/sbin")
    expect(ldconfig is not None, "ldconfig is not installed")
    cache = run([ldconfig, "-p"]).stdout.decode()
    providers = set()
    for library in needed:
        match = re.search(r"^\s*%s \(libc6,x86-64\) => (\S+)$" % re.escape(library), cache, re.M)
        expect(match, "%s is not in the library cache" % library)
        providers.add(owning_package(match.group(1)))
    expect(declared == providers, "Depends names %s; the linked libraries come from %s" % (sorted(declared),
                                                                                        sorted(providers)))


def package_recommends_a_cjk_font(build, prefix, deb):
    """Names in Chinese, Japanese and Korean need a font the UI font cannot stand in for."""
    field = run(["dpkg-deb", "--field", deb, "Recommends"]).stdout.decode()
    alternatives = {name.strip() for group in field.split(",") for name in group.split("|")}
    expect(alternatives & {"fonts-noto-cjk", "fonts-wqy-microhei", "fonts-wqy-zenhei"},
           "Recommends (%r) names no CJK font" % field.strip())


def package_names_the_sources_of_its_static_libraries(build, prefix, deb):
    field = run(["dpkg-deb", "--field", deb, "Static-Built-Using"]).stdout.decode().strip()
    declared = {item.strip() for item in field.split(",") if item.strip()}
    wanted = {source_release(tree) for tree in embedded_source_trees(build)}
    for package in embedded_static_libraries(build):
        source = run(["dpkg-query", "--show", "--showformat=${source:Package} (= ${source:Version})", package])
        wanted.add(source.stdout.decode())
    expect(declared == wanted, "Static-Built-Using is %r, not %r" % (sorted(declared), sorted(wanted)))


CHECKS = [
    installed_tree_holds_exactly_the_program_files,
    icons_come_at_every_size_from_the_window_icon_drawing,
    desktop_entry_validates_and_names_the_icon_and_window_class,
    metainfo_validates_and_describes_this_release,
    manual_page_renders_cleanly_and_lists_the_files,
    copyright_covers_the_program_and_the_embedded_font,
    copyright_carries_the_notice_of_every_embedded_component,
    package_holds_the_installed_tree_under_usr,
    package_depends_on_exactly_the_providers_of_the_linked_libraries,
    package_recommends_a_cjk_font,
    package_names_the_sources_of_its_static_libraries,
]


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    build, deb = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    prefix = tempfile.mkdtemp(prefix="kova-install-")
    failed = 0
    try:
        run(["cmake", "--install", build, "--prefix", prefix])
        for check in CHECKS:
            try:
                check(build, prefix, deb)
                print("ok   %s" % check.__name__)
            except CheckFailure as failure:
                failed += 1
                print("FAIL %s: %s" % (check.__name__, failure))
            except Exception:  # a broken check is a failure, with its trace
                failed += 1
                print("FAIL %s:\n%s" % (check.__name__, traceback.format_exc()))
    except CheckFailure as failure:
        print("FAIL installing into %s: %s" % (prefix, failure))
        failed = len(CHECKS)
    finally:
        shutil.rmtree(prefix)
    print("%d passed, %d failed" % (len(CHECKS) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    sys.exit(main(sys.argv))
