"""The Windows installer under Wine, as a user without administrator rights runs it.

    install_under_wine.py <kova-<version>-x64.msi> <kova-windows-x86_64.zip> <kova.ico> <version>

One case walks an installation's life: `msiexec /i ... /qn` puts the download's files
under %LOCALAPPDATA%\\Programs\\KOVA and the shortcut "KOVA" (to the installed kova.exe,
with the icon) in the Start menu, and lists KOVA once among the installed programs;
the installed program starts and shows its window, and writes its data folder; an
installer of a higher version (the same files, changed, built here from the same
installer source) replaces the installation in place; `msiexec /x` removes every
installed file, the shortcut and the entry, and leaves the data folders. Needs
$KOVA_WINEPREFIX and wixl (see harness.py and scripts/build-msi.sh).
"""

import glob
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import harness  # noqa: E402
from harness import expect  # noqa: E402

SOURCE_ROOT = os.path.realpath(os.path.join(HERE, "..", ".."))
DOWNLOAD_FOLDER = "kova-windows-x86_64"
UNINSTALL_KEYS = (r"HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Uninstall")
PRODUCTS_KEY = r"HKEY_CURRENT_USER\Software\Microsoft\Installer\Products"


# --- Wine's view of things -----------------------------------------------------------


def wine(session, *arguments, timeout=120):
    """Runs a Windows program of Wine's with the case's environment (Wine makes no
    desktop menu entries for the shortcuts); the finished process."""
    env = session.environment()
    env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
    return subprocess.run([harness._wine_loader(), *arguments], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)


def msiexec(session, *arguments):
    done = wine(session, "msiexec", *arguments)
    expect(done.returncode == 0, "msiexec %s exited with %d: %s" % (" ".join(arguments), done.returncode,
                                                                     done.stderr.decode(errors="replace").strip()))


def unix_path(windows_path):
    """Where a Windows path of the Wine prefix lives (drive Z: is the Unix root)."""
    drive, _, rest = windows_path.partition(":\\")
    parts = rest.split("\\") if rest else []
    if drive.upper() == "Z":
        return os.path.join("/", *parts)
    return os.path.join(os.environ["KOVA_WINEPREFIX"], "dosdevices", drive.lower() + ":", *parts)


def registry_tree(session, key):
    """{key path: {value name: data}} of `key` and every key below it, from a
    `reg export` (UTF-16, so names outside the ANSI code page come through whole).
    Strings and expandable strings are text, numbers are ints."""
    export = os.path.join(session.root, "export.reg")
    done = wine(session, "reg", "export", key, harness._windows_path(export), "/y")
    if done.returncode != 0:
        return {}  # no such key
    with open(export, encoding="utf-16") as f:
        text = f.read().replace("\\\n  ", "")
    os.remove(export)
    tree, current = {}, None
    for line in text.splitlines():
        if line.startswith("[") and line.endswith("]"):
            current = tree.setdefault(line[1:-1], {})
        elif line.startswith('"') and current is not None:
            name, _, data = line[1:].partition('"=')
            if data.startswith('"'):
                current[name] = data[1:-1].replace('\\"', '"').replace("\\\\", "\\")
            elif data.startswith("hex(2):"):
                raw = bytes(int(b, 16) for b in data[7:].split(",") if b)
                current[name] = raw.decode("utf-16-le").rstrip("\0")
            elif data.startswith("dword:"):
                current[name] = int(data[6:], 16)
    return tree


def installed_entries(session):
    """The entries named "KOVA" in the system's list of installed programs."""
    entries = {}
    for key in UNINSTALL_KEYS:
        for path, values in registry_tree(session, key).items():
            if values.get("DisplayName") == "KOVA":
                entries[path] = values
    return entries


def product_icon(session):
    """The icon file Windows Installer keeps for the installed KOVA (ARPPRODUCTICON)."""
    icons = [values.get("ProductIcon") for values in registry_tree(session, PRODUCTS_KEY).values()
             if values.get("ProductName") == "KOVA"]
    expect(len(icons) == 1 and icons[0], "the installed products name KOVA's icon %r" % icons)
    return unix_path(icons[0])


def shortcuts(session):
    """Every "KOVA.lnk" in a Start menu of the Wine prefix or of the case's profile."""
    found = []
    for root in (os.path.join(os.environ["KOVA_WINEPREFIX"], "drive_c", "users"), session.profile):
        found += glob.glob(os.path.join(glob.escape(root), "**", "Start Menu", "Programs", "KOVA.lnk"), recursive=True)
    return found


def shortcut_target(id_list):
    """The path a shell link's item id list names, as Wine's shell writes it: the drive
    item ("Z:\\"), then one item per folder and file whose last two bytes give the offset
    of the entry that holds its long name in UTF-16 (20 bytes into that entry)."""
    parts, pos = [], 0
    while pos + 2 <= len(id_list):
        size = struct.unpack_from("<H", id_list, pos)[0]
        if size == 0:
            break
        item = id_list[pos:pos + size]
        if item[2] == 0x23:  # a drive
            parts.append(item[3:item.index(b"\0", 3)].decode("ascii").rstrip("\\"))
        elif item[2] in (0x31, 0x32):  # a folder, a file
            entry = struct.unpack_from("<H", item, size - 2)[0]
            name = item[entry + 20:size - 2]
            name = name[:len(name) // 2 * 2]
            parts.append(name.decode("utf-16-le").split("\0")[0])
        pos += size
    return "\\".join(parts)


def read_shortcut(path):
    """(target, icon location) of a shell link (.lnk)."""
    with open(path, "rb") as f:
        data = f.read()
    expect(data[:4] == b"\x4c\0\0\0", "%s is not a shell link" % path)
    flags = struct.unpack_from("<I", data, 20)[0]
    expect(flags & 0x1 and flags & 0x80, "%s has no item id list or no Unicode strings (flags %#x)" % (path, flags))
    pos = 0x4C
    id_list_size = struct.unpack_from("<H", data, pos)[0]
    target = shortcut_target(data[pos + 2:pos + 2 + id_list_size])
    pos += 2 + id_list_size
    if flags & 0x2:  # link information (the target again, in the ANSI code page)
        pos += struct.unpack_from("<I", data, pos)[0]
    strings = {}
    for bit, name in ((0x4, "name"), (0x8, "relative path"), (0x10, "working folder"), (0x20, "arguments"),
                      (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, pos)[0]
            strings[name] = data[pos + 2:pos + 2 + count * 2].decode("utf-16-le").rstrip("\0")
            pos += 2 + count * 2
    return target, strings.get("icon")


# --- The files -----------------------------------------------------------------------


def files_below(folder):
    """{relative path: bytes} of every file below `folder`."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def unpack_download(zip_path, folder):
    with zipfile.ZipFile(zip_path) as archive:
        archive.extractall(folder)
    return os.path.join(folder, DOWNLOAD_FOLDER)


def higher_version(version):
    major, minor, patch = (int(part) for part in version.split("."))
    return "%d.%d.%d" % (major, minor, patch + 1)


def build_upgrade(files, version, icon, work):
    """An installer of `version` with changed files: the README gains a line and the
    program a few bytes past its end (which Windows does not load)."""
    with open(os.path.join(files, "README.txt"), "ab") as f:
        f.write(b"This is version %s.\r\n" % version.encode())
    with open(os.path.join(files, "kova.exe"), "ab") as f:
        f.write(b"\0KOVA %s\0" % version.encode())
    msi = os.path.join(work, "kova-%s-x64.msi" % version)
    done = subprocess.run([os.path.join(SOURCE_ROOT, "scripts", "build-msi.sh"), files, version, icon, msi],
                          capture_output=True, text=True)
    expect(done.returncode == 0, "building the upgrade failed: %s" % done.stderr.strip())
    return msi


# --- The case ------------------------------------------------------------------------


def expect_installed(session, install_folder, files, version, icon_bytes):
    installed = files_below(install_folder)
    expect(set(installed) == set(files), "installed %s, the download has %s" % (sorted(installed), sorted(files)))
    changed = sorted(name for name in files if installed[name] != files[name])
    expect(not changed, "installed files differ from the download's: %s" % changed)

    links = shortcuts(session)
    expect(len(links) == 1, "Start-menu shortcuts named KOVA: %r" % links)
    target, icon = read_shortcut(links[0])
    expect(target is not None and os.path.realpath(unix_path(target)) == os.path.realpath(
        os.path.join(install_folder, "kova.exe")), "the shortcut's target is %r" % target)
    expect(icon is not None and os.path.isfile(unix_path(icon)), "the shortcut's icon is %r" % icon)
    with open(unix_path(icon), "rb") as f:
        expect(f.read() == icon_bytes, "the shortcut's icon is not KOVA's icon")

    entries = installed_entries(session)
    expect(len(entries) == 1, "installed programs named KOVA: %r" % sorted(entries))
    (key, values), = entries.items()
    product_code = key.rpartition("\\")[2]
    wanted = {"DisplayVersion": version, "Publisher": "The KOVA developers",
              "UninstallString": "MsiExec.exe /X%s" % product_code}
    got = {name: values.get(name) for name in wanted}
    expect(got == wanted, "the installed program's entry has %r, not %r" % (got, wanted))
    with open(product_icon(session), "rb") as f:
        expect(f.read() == icon_bytes, "the entry's icon is not KOVA's icon")


def remove_every_kova(session):
    """Uninstalls whatever KOVA an earlier, interrupted run left in the prefix."""
    for key in installed_entries(session):
        wine(session, "msiexec", "/x", key.rpartition("\\")[2], "/qn")


def install_start_upgrade_uninstall(session, msi, zip_path, icon, version):
    with open(icon, "rb") as f:
        icon_bytes = f.read()
    install_folder = os.path.join(session.profile, "AppData", "Local", "Programs", "KOVA")
    work = tempfile.mkdtemp(prefix="kova-msi-")
    remove_every_kova(session)
    try:
        files = unpack_download(zip_path, os.path.join(work, "old"))
        msiexec(session, "/i", harness._windows_path(msi), "/qn")
        expect_installed(session, install_folder, files_below(files), version, icon_bytes)

        # The program starts from the shortcut's target and writes its data folder.
        session.binary = os.path.join(install_folder, "kova.exe")
        app = session.start(timeout=60)
        expect(app.title() == "KOVA", "window title is %r" % app.title())
        expect(app.close(timeout=20) == 0, "the installed program's exit status is not 0")
        data = files_below(session.data_dir)
        expect("kova.sqlite3" in data, "the data folder holds %r" % sorted(data))
        state = files_below(session.state_dir)

        new_version = higher_version(version)
        new_files = unpack_download(zip_path, os.path.join(work, "new"))
        upgrade = build_upgrade(new_files, new_version, icon, work)
        msiexec(session, "/i", harness._windows_path(upgrade), "/qn")
        expect_installed(session, install_folder, files_below(new_files), new_version, icon_bytes)

        msiexec(session, "/x", harness._windows_path(upgrade), "/qn")
        expect(not os.path.exists(install_folder), "left after uninstalling: %r" % (
            sorted(files_below(install_folder)) if os.path.isdir(install_folder) else install_folder))
        expect(not shortcuts(session), "shortcuts left after uninstalling: %r" % shortcuts(session))
        expect(not installed_entries(session), "installed programs named KOVA after uninstalling: %r"
               % sorted(installed_entries(session)))
        expect(not registry_tree(session, r"HKEY_CURRENT_USER\Software\KOVA"), "HKCU\\Software\\KOVA is left")
        expect(set(files_below(session.data_dir)) == set(data), "the data folder changed: %r" % sorted(
            files_below(session.data_dir)))
        expect(set(files_below(session.state_dir)) == set(state), "the window state folder changed")
    finally:
        remove_every_kova(session)
        shutil.rmtree(work, ignore_errors=True)


def main(argv):
    if len(argv) != 5:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    msi, zip_path, icon = (os.path.abspath(a) for a in argv[1:4])
    version = argv[4]

    def installer_life(session):
        install_start_upgrade_uninstall(session, msi, zip_path, icon, version)

    installer_life.__name__ = "install_start_upgrade_uninstall"
    return harness.run_cases("kova.exe", [installer_life])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
