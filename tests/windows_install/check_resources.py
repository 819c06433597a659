"""The resources of kova.exe, read back with a PE reader (pefile): the icon at every
size Windows shows, drawn by the same code as the hicolor icons; the version
information carrying the package's version; the application manifest.

    check_resources.py <kova.exe> <version> <kova_make_icon_png>

kova_make_icon_png is the host's hicolor icon maker: each icon image must equal its
drawing at the same size, pixel for pixel.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

sys.dont_write_bytecode = True
import pefile  # noqa: E402

ICON_SIDES = (16, 20, 24, 32, 40, 48, 64, 256)
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


class CheckFailure(Exception):
    """A check did not hold."""


def expect(condition, message):
    if not condition:
        raise CheckFailure(message)


def resources(pe):
    """{type: {name: bytes}} of the first language of every resource."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            entry = name.directory.entries[0].data.struct
            found.setdefault(kind.id, {})[name.id] = pe.get_data(entry.OffsetToData, entry.Size)
    return found


def rgba_of_png(data):
    """The RGBA8 pixels of PNG bytes, decoded by ImageMagick."""
    done = subprocess.run(["convert", "png:-", "-depth", "8", "rgba:-"], input=data, capture_output=True)
    expect(done.returncode == 0, "ImageMagick cannot decode the PNG: %s" % done.stderr.decode(errors="replace"))
    return done.stdout


def rgba_of_icon_bitmap(data, side):
    """The RGBA8 pixels, rows top to bottom, of a 32-bit icon bitmap (a header whose
    height counts the colour and the mask rows, BGRA rows bottom to top, then the mask),
    and whether the mask marks exactly the fully transparent pixels."""
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 0)
    expect((header_size, width, height, planes, bits, compression) == (40, side, 2 * side, 1, 32, 0),
           "the %d-pixel icon is not an uncompressed 32-bit bitmap: %r" % (side, (header_size, width, height, bits)))
    rows = [data[40 + r * side * 4:40 + (r + 1) * side * 4] for r in range(side)]
    rgba = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            rgba += bytes((row[i + 2], row[i + 1], row[i], row[i + 3]))
    mask_row = (side + 31) // 32 * 4
    mask = data[40 + side * side * 4:]
    expect(len(mask) == mask_row * side, "the %d-pixel icon's mask has %d bytes, not %d" % (side, len(mask),
                                                                                            mask_row * side))
    mask_matches = all(
        bool(mask[(side - 1 - y) * mask_row + x // 8] & (0x80 >> (x % 8))) == (rgba[(y * side + x) * 4 + 3] == 0)
        for y in range(side) for x in range(side))
    return bytes(rgba), mask_matches


def drawn_icon(icon_maker, side):
    """The icon as the hicolor icon maker draws it at `side`, as RGBA8."""
    folder = tempfile.mkdtemp(prefix="kova-icon-")
    try:
        done = subprocess.run([icon_maker, folder, "kova", str(side)], capture_output=True)
        expect(done.returncode == 0, "%s failed: %s" % (icon_maker, done.stderr.decode(errors="replace")))
        with open(os.path.join(folder, "%dx%d" % (side, side), "apps", "kova.png"), "rb") as f:
            return rgba_of_png(f.read())
    finally:
        shutil.rmtree(folder)


def the_icon_comes_at_every_size_from_the_icon_drawing(pe, found, version, icon_maker):
    groups = found.get(RT_GROUP_ICON, {})
    expect(list(groups) == [1], "icon groups %r, not one group 1" % list(groups))
    group = groups[1]
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    expect((reserved, kind) == (0, 1), "the icon group's header is %r" % ((reserved, kind),))
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    sides = [256 if e[0] == 0 else e[0] for e in entries]
    expect(sides == list(ICON_SIDES), "icon sizes %r, not %r" % (sides, list(ICON_SIDES)))
    for side, (width, height, colours, _, planes, bits, size, image_id) in zip(sides, entries):
        expect((width, height, colours, planes, bits) == (side % 256, side % 256, 0, 1, 32),
               "the %d-pixel entry is %r" % (side, (width, height, colours, planes, bits)))
        image = found.get(RT_ICON, {}).get(image_id)
        expect(image is not None and len(image) == size, "the %d-pixel image %d is missing or cut" % (side, image_id))
        if side == 256:
            expect(image.startswith(PNG_SIGNATURE), "the 256-pixel image is not PNG-compressed")
            width_height = struct.unpack_from(">II", image, 16)
            expect(width_height == (256, 256), "the 256-pixel PNG is %r" % (width_height,))
            pixels = rgba_of_png(image)
        else:
            expect(not image.startswith(PNG_SIGNATURE), "the %d-pixel image is PNG, not a bitmap" % side)
            pixels, mask_matches = rgba_of_icon_bitmap(image, side)
            expect(mask_matches, "the %d-pixel icon's mask differs from its transparent pixels" % side)
        expect(pixels == drawn_icon(icon_maker, side), "the %d-pixel icon differs from the icon drawing" % side)


def the_version_information_carries_the_package_version(pe, found, version, icon_maker):
    numbers = tuple(int(part) for part in version.split("."))
    fixed = pe.VS_FIXEDFILEINFO[0]
    for name, ms, ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                         ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        got = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        expect(got == numbers + (0,), "the %s version is %r, not %r" % (name, got, numbers + (0,)))
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "LICENSE")) as f:
        copyright_line = next(line.strip() for line in f if line.startswith("Copyright (c) "))
    wanted = {
        "ProductName": "KOVA",
        "FileDescription": "KOVA",
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": "kova.exe",
        "InternalName": "kova",
        "LegalCopyright": copyright_line,
        "CompanyName": "The KOVA developers",
    }
    for key, value in wanted.items():
        expect(strings.get(key) == value, "version string %s is %r, not %r" % (key, strings.get(key), value))


def the_manifest_asks_for_what_the_program_does(pe, found, version, icon_maker):
    manifests = found.get(RT_MANIFEST, {})
    expect(list(manifests) == [1], "manifests %r, not one with the process manifest's id 1" % list(manifests))
    root = ElementTree.fromstring(manifests[1])

    def values(local_name):
        return [e.text.strip() for e in root.iter() if e.tag.rpartition("}")[2] == local_name]

    def attributes(local_name, attribute):
        return [e.get(attribute) for e in root.iter() if e.tag.rpartition("}")[2] == local_name]

    identity = attributes("assemblyIdentity", "version")
    expect(identity == [version + ".0"], "the manifest's identity version is %r" % identity)
    expect(attributes("requestedExecutionLevel", "level") == ["asInvoker"], "execution level is %r"
           % attributes("requestedExecutionLevel", "level"))
    expect([i.lower() for i in attributes("supportedOS", "Id")] == [WINDOWS_10_AND_11],
           "supported systems %r" % attributes("supportedOS", "Id"))
    expect(values("dpiAwareness") == ["PerMonitorV2"], "DPI awareness %r" % values("dpiAwareness"))
    expect(values("dpiAware") == ["true/pm"], "legacy DPI awareness %r" % values("dpiAware"))
    expect(values("activeCodePage") == ["UTF-8"], "code page %r" % values("activeCodePage"))
    expect(values("longPathAware") == ["true"], "long paths %r" % values("longPathAware"))
    # The program shows no system dialog, so it asks for no Common Controls version.
    expect(not [e for e in root.iter() if e.tag.rpartition("}")[2] == "dependency"], "the manifest names dependencies")


CHECKS = [
    the_icon_comes_at_every_size_from_the_icon_drawing,
    the_version_information_carries_the_package_version,
    the_manifest_asks_for_what_the_program_does,
]


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[4].strip(), file=sys.stderr)
        return 2
    pe = pefile.PE(argv[1])
    found = resources(pe)
    failed = 0
    for check in CHECKS:
        try:
            check(pe, found, argv[2], argv[3])
            print("ok   %s" % check.__name__)
        except CheckFailure as failure:
            failed += 1
            print("FAIL %s: %s" % (check.__name__, failure))
    print("%d passed, %d failed" % (len(CHECKS) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
