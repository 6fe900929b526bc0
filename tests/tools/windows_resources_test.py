"""The Windows programs' resources, read from the built .exe files as Windows reads them (the PE
file's resource directory): the application manifest (density awareness per monitor with the
system's density as the fallback, the UTF-8 code page, the supported Windows versions), the
version resource with the project's one version, and the icon, drawn from the banner by
scripts/make_icon.py. Needs no Wine.

Environment (set by CTest): PROGRAMS (the .exe files, separated by ":"), BONUS_VERSION (the
project's version), SOURCE_DIR (the repository)."""

import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

from PIL import Image

PROGRAMS = os.environ["PROGRAMS"].split(os.pathsep)
VERSION = os.environ["BONUS_VERSION"]
SOURCE_DIR = os.environ["SOURCE_DIR"]

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
ICON_SIZES = {16, 32, 48, 256}


def resources(path):
    """{(type, id): bytes} of a PE file's resources (numbered types and ids, first language)."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError(f"{path}: not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise ValueError(f"{path}: not a 64-bit program")
    root_rva, _ = struct.unpack_from("<II", data, optional + 112 + 2 * 8)  # directory 2
    table = optional + optional_size
    spans = [struct.unpack_from("<8xIIII", data, table + 40 * i) for i in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in spans:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise ValueError(f"{path}: address {rva:#x} in no section")

    root = offset(root_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, root + directory)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, root + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, kind_dir in entries(0):
        for name, name_dir in entries(kind_dir & 0x7FFFFFFF):
            if kind & 0x80000000 or name & 0x80000000:
                continue  # resources named by strings: none of ours
            _, leaf = next(entries(name_dir & 0x7FFFFFFF))
            rva, size = struct.unpack_from("<II", data, root + leaf)
            found[(kind, name)] = data[offset(rva):offset(rva) + size]
    return found


def version_node(data, at=0):
    """One node of a version resource: (key, value bytes, children)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = data.index(b"\0\0", at + 6)
    while (key_end - at - 6) % 2:
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length  # text counts characters
    value = data[value_at:value_at + value_size]
    children, child = [], (value_at + value_size + 3) & ~3
    while child < end:
        children.append(version_node(data, child))
        child = (child + struct.unpack_from("<H", data, child)[0] + 3) & ~3
    return key, value, children


def version_strings(node):
    """The version's text values, {name: text}."""
    key, value, children = node
    if not children:
        return {key: value.decode("utf-16-le").rstrip("\0")}
    found = {}
    for child in children:
        if child[0] != "VarFileInfo":
            found.update(version_strings(child))
    return found


def icon_file(found):
    """The program's first icon group rebuilt as an .ico file."""
    group_id = min(name for kind, name in found if kind == RT_GROUP_ICON)
    group = found[(RT_GROUP_ICON, group_id)]
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    assert kind == 1, "an icon group, not a cursor group"
    entries = [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
    out = struct.pack("<HHH", 0, 1, count)
    images, at = b"", 6 + 16 * count
    for width, height, colours, reserved, planes, bits, size, icon_id in entries:
        image = found[(RT_ICON, icon_id)]
        assert len(image) == size, f"icon {icon_id}: {len(image)} bytes, the group says {size}"
        out += struct.pack("<BBBBHHII", width, height, colours, reserved, planes, bits, size,
                           at + len(images))
        images += image
    return out + images


def icon_images(ico_bytes):
    """{size: RGBA image} of an .ico file."""
    with Image.open(io.BytesIO(ico_bytes)) as icon:
        images = {}
        for size in icon.info["sizes"]:
            icon.size = size
            images[size[0]] = icon.copy().convert("RGBA")
        return images


class WindowsResourcesTest(unittest.TestCase):
    def test_every_program_declares_density_awareness_utf8_and_its_windows(self):
        for program in PROGRAMS:
            with self.subTest(os.path.basename(program)):
                manifest = resources(program).get((RT_MANIFEST, 1))
                self.assertIsNotNone(manifest, "no manifest that Windows reads at start")
                root = ET.fromstring(manifest)

                def texts(tag):
                    return [e.text.strip() for e in root.iter() if e.tag.endswith("}" + tag)]
                self.assertEqual(texts("dpiAwareness"), ["PerMonitorV2, System"])
                self.assertEqual(texts("dpiAware"), ["true"])
                self.assertEqual(texts("activeCodePage"), ["UTF-8"])
                supported = {e.get("Id") for e in root.iter() if e.tag.endswith("}supportedOS")}
                self.assertLessEqual({WINDOWS_10, WINDOWS_7}, supported)
                levels = [e.get("level") for e in root.iter()
                          if e.tag.endswith("}requestedExecutionLevel")]
                self.assertEqual(levels, ["asInvoker"])

    def test_every_program_carries_the_projects_version(self):
        numbers = [int(n) for n in VERSION.split(".")] + [0] * (4 - len(VERSION.split(".")))
        for program in PROGRAMS:
            with self.subTest(os.path.basename(program)):
                name = os.path.splitext(os.path.basename(program))[0]
                key, fixed, _ = node = version_node(resources(program)[(RT_VERSION, 1)])
                self.assertEqual(key, "VS_VERSION_INFO")
                signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from(
                    "<6I", fixed)
                self.assertEqual(signature, 0xFEEF04BD)
                for ms, ls in ((file_ms, file_ls), (product_ms, product_ls)):
                    self.assertEqual([ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF], numbers)
                strings = version_strings(node)
                self.assertEqual(strings["FileVersion"], VERSION)
                self.assertEqual(strings["ProductVersion"], VERSION)
                self.assertEqual(strings["OriginalFilename"], name + ".exe")
                self.assertTrue(strings["FileDescription"])

    def test_every_program_shows_the_banners_gift_box_as_its_icon(self):
        # What scripts/make_icon.py draws from today's banner: the committed icon is no stale
        # copy, and the programs carry it at every size.
        with tempfile.TemporaryDirectory() as tmp:
            fresh = os.path.join(tmp, "fresh.ico")
            subprocess.run([sys.executable, os.path.join(SOURCE_DIR, "scripts", "make_icon.py"),
                            os.path.join(SOURCE_DIR, "app", "banner.gif"), fresh], check=True)
            with open(fresh, "rb") as f:
                expected = icon_images(f.read())
        self.assertEqual(set(expected), ICON_SIZES)
        with open(os.path.join(SOURCE_DIR, "app", "program.ico"), "rb") as f:
            committed = icon_images(f.read())
        for program in PROGRAMS:
            with self.subTest(os.path.basename(program)):
                carried = icon_images(icon_file(resources(program)))
                for size in ICON_SIZES:
                    self.assertEqual(carried[size].tobytes(), expected[size].tobytes(), size)
                    self.assertEqual(committed[size].tobytes(), expected[size].tobytes(), size)
        # The gift box: mostly the banner's red and gold, its paper transparent.
        pixels = list(expected[32].getdata())
        opaque = [p for p in pixels if p[3] == 255]
        red = [p for p in opaque if p[0] > 180 and p[1] < 90 and p[2] < 110]
        gold = [p for p in opaque if p[0] > 200 and p[1] > 150 and p[2] < 100]
        self.assertGreater(len(red), len(pixels) // 5)
        self.assertGreater(len(gold), len(pixels) // 10)
        self.assertTrue(any(p[3] == 0 for p in pixels))


if __name__ == "__main__":
    unittest.main()
