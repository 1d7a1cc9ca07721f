#!/usr/bin/env python3
"""Makes the Windows release from a built marrowlume.exe: a portable zip, a per-user installer and SHA256SUMS.

Usage: package.py SOURCE_DIR BUILD_DIR OUTPUT_DIR

BUILD_DIR is the Windows build (marrowlume.exe, version.txt, src/generated/marrowlume.ico). OUTPUT_DIR receives
Marrowlume-<version>-win64.zip, Marrowlume-<version>-setup.exe, SHA256SUMS, and beside them the symbols that the
release's stripped program leaves out (Marrowlume-<version>-win64.debug, named by the program's debug link).

The same inputs give the same bytes: times come from SOURCE_DATE_EPOCH (set by scripts/windows.sh from the
commit), the zip's entries are sorted with fixed times and modes, and the installer stores no file times.
"""

import hashlib
import os
import shutil
import subprocess
import sys
import time
import zipfile

TOOLS = "x86_64-w64-mingw32-"
TEXT_SUFFIXES = (".txt",)


def read_licences(source_dir):
    """(name in licences\\, path of its text) from licences.txt."""
    entries = []
    with open(os.path.join(source_dir, "packaging", "windows", "licences.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, source = line.split()
            entries.append((name, source if os.path.isabs(source) else os.path.join(source_dir, source)))
    return entries


def windows_text(data):
    """Text with CR LF line ends, as Notepad of every Windows 10 and 11 shows it."""
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def stage(source_dir, build_dir, version, stage_dir, symbols):
    """The release's files in stage_dir: the stripped program, README.txt and licences\\."""
    shutil.rmtree(stage_dir, ignore_errors=True)
    os.makedirs(os.path.join(stage_dir, "licences"))
    program = os.path.join(build_dir, "marrowlume.exe")
    # The symbols stay beside the build; the program names them in its debug link (the file name and a checksum).
    subprocess.run([TOOLS + "objcopy", "--only-keep-debug", program, symbols], check=True)
    stripped = os.path.join(stage_dir, "marrowlume.exe")
    subprocess.run([TOOLS + "strip", "--strip-all", "-o", stripped, program], check=True)
    subprocess.run([TOOLS + "objcopy", "--add-gnu-debuglink=" + symbols, stripped], check=True)
    with open(os.path.join(source_dir, "packaging", "windows", "README.txt"), "rb") as f:
        readme = f.read().replace(b"@VERSION@", version.encode())
    with open(os.path.join(stage_dir, "README.txt"), "wb") as f:
        f.write(windows_text(readme))
    for name, source in read_licences(source_dir):
        with open(source, "rb") as f:
            text = f.read()
        with open(os.path.join(stage_dir, "licences", name), "wb") as f:
            f.write(windows_text(text))


def zip_time():
    """The zip's entry time: SOURCE_DATE_EPOCH in UTC, not before 1980 (the format's first year)."""
    return time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))[:6]


def write_zip(stage_dir, top, path):
    """The staged files under the folder `top`, in name order, each with the same time and plain modes."""
    stamp = zip_time()
    entries = []
    for root, directories, files in os.walk(stage_dir):
        directories.sort()
        relative = os.path.relpath(root, stage_dir)
        prefix = top if relative == "." else top + "/" + relative.replace(os.sep, "/")
        entries.append((prefix + "/", None))
        entries += [(prefix + "/" + name, os.path.join(root, name)) for name in sorted(files)]
    temporary = path + ".part"
    with zipfile.ZipFile(temporary, "w") as archive:
        for name, source in sorted(entries):
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # the modes below are Unix modes; Windows reads the MS-DOS bits
            if source is None:
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
                continue
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(source, "rb") as f:
                archive.writestr(info, f.read(), compresslevel=9)
    os.replace(temporary, path)


def write_installer(source_dir, build_dir, version, stage_dir, path):
    icon = os.path.join(build_dir, "src", "generated", "marrowlume.ico")
    script = os.path.join(source_dir, "packaging", "windows", "marrowlume.nsi")
    temporary = path + ".part"
    subprocess.run(["makensis", "-V2", "-INPUTCHARSET", "UTF8", "-DVERSION=" + version, "-DSTAGE=" + stage_dir,
                    "-DICON=" + icon, "-DOUTFILE=" + temporary, script], check=True)
    os.replace(temporary, path)


def write_sums(output_dir, names):
    lines = []
    for name in names:
        with open(os.path.join(output_dir, name), "rb") as f:
            lines.append("%s  %s\n" % (hashlib.sha256(f.read()).hexdigest(), name))
    with open(os.path.join(output_dir, "SHA256SUMS"), "w", encoding="ascii", newline="\n") as f:
        f.writelines(lines)


def main():
    source_dir, build_dir, output_dir = (os.path.abspath(a) for a in sys.argv[1:4])
    # The time that binutils writes into the stripped program's header, and the zip's entry time.
    if not os.environ.get("SOURCE_DATE_EPOCH", "").isdigit():
        print("package.py: SOURCE_DATE_EPOCH is not set: run scripts/windows.sh package", file=sys.stderr)
        return 2
    with open(os.path.join(build_dir, "version.txt"), encoding="ascii") as f:
        version = f.read().strip()
    shutil.rmtree(output_dir, ignore_errors=True)
    os.makedirs(output_dir)
    base = "Marrowlume-" + version
    stage_dir = os.path.join(output_dir, "stage")
    stage(source_dir, build_dir, version, stage_dir, os.path.join(output_dir, base + "-win64.debug"))
    release = [base + "-win64.zip", base + "-setup.exe"]
    write_zip(stage_dir, "Marrowlume", os.path.join(output_dir, release[0]))
    write_installer(source_dir, build_dir, version, stage_dir, os.path.join(output_dir, release[1]))
    write_sums(output_dir, release)
    shutil.rmtree(stage_dir)
    for name in release + ["SHA256SUMS"]:
        print("packaged %s" % os.path.join(output_dir, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
