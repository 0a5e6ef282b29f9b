#!/usr/bin/python3
"""Reads the Windows resources of built programs and checks what Windows and
Explorer read from them:

- exactly one application manifest (RT_MANIFEST), number 1, the one Windows
  reads when it creates the process, and in it: asInvoker, supportedOS
  Windows 10/11, longPathAware, dpiAwareness PerMonitorV2 and Common
  Controls 6;
- the version block, with the given version and the program's own file name;
- the icon group number 7.

Usage: check-windows-resources.py [--version X.Y.Z] PROGRAM.exe...
Prints one line per program; exits 1 naming every fault found.
Needs python3-pefile (scripts/install-deps.sh).
"""
import argparse
import os
import sys
import xml.etree.ElementTree as ET

try:
    import pefile
except ImportError:
    sys.exit("check-windows-resources: python3-pefile is missing (scripts/install-deps.sh)")

RT_ICON_GROUP = pefile.RESOURCE_TYPE["RT_GROUP_ICON"]
RT_VERSION = pefile.RESOURCE_TYPE["RT_VERSION"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]
APP_ICON = 7
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPAT = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"


def resources(pe):
    """{type id: [(name id or string, language, bytes)]}"""
    out = {}
    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is None:
        return out
    for rtype in root.entries:
        if not hasattr(rtype, "directory"):
            continue
        for name in rtype.directory.entries:
            ident = name.id if name.id is not None else str(name.name)
            for lang in name.directory.entries:
                data = lang.data.struct
                raw = pe.get_data(data.OffsetToData, data.Size)
                out.setdefault(rtype.id, []).append((ident, lang.id, raw))
    return out


def check_manifest(entries, faults):
    if not entries:
        faults.append("no application manifest (RT_MANIFEST)")
        return
    if len(entries) != 1:
        listed = ", ".join(f"number {i} language {lang}" for i, lang, _ in entries)
        faults.append(f"{len(entries)} manifests ({listed}); Windows reads one, number 1")
    number_one = [raw for ident, _, raw in entries if ident == 1]
    if not number_one:
        faults.append("no manifest number 1, the one Windows reads for a program")
        return
    try:
        root = ET.fromstring(number_one[0])
    except ET.ParseError as e:
        faults.append(f"the manifest is no well-formed XML: {e}")
        return

    def find(path):
        return root.findall(path, {"v1": ASM_V1, "v3": ASM_V3, "c": COMPAT, "s": SETTINGS_2016})

    levels = [e.get("level") for e in find(".//v3:requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        faults.append(f"requestedExecutionLevel is {levels or 'missing'}, not asInvoker")
    for e in find(".//v3:requestedExecutionLevel"):
        if e.get("uiAccess", "false") != "false":
            faults.append("uiAccess is requested")
    oses = [e.get("Id", "").lower() for e in find(".//c:application/c:supportedOS")]
    if WINDOWS_10 not in oses:
        faults.append("supportedOS does not name Windows 10/11")
    long_paths = [(e.text or "").strip().lower() for e in find(".//v3:windowsSettings/s:longPathAware")]
    if long_paths != ["true"]:
        faults.append(f"longPathAware is {long_paths or 'missing'}, not true")
    dpi = [(e.text or "").strip() for e in find(".//v3:windowsSettings/s:dpiAwareness")]
    # The first value of the list that the system knows is the one it takes.
    if len(dpi) != 1 or dpi[0].split(",")[0].strip().lower() != "permonitorv2":
        faults.append(f"dpiAwareness is {dpi or 'missing'}, not PerMonitorV2")
    controls = [
        e
        for e in find(".//v1:dependency/v1:dependentAssembly/v1:assemblyIdentity")
        if e.get("name") == "Microsoft.Windows.Common-Controls"
    ]
    if not controls or controls[0].get("version") != "6.0.0.0" or \
            controls[0].get("publicKeyToken", "").lower() != "6595b64144ccf1df":
        faults.append("no dependency on Common Controls 6.0.0.0")


def check_version(pe, entries, exe, version, faults):
    if not entries:
        faults.append("no version block (RT_VERSION)")
        return
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for block in info:
            for table in getattr(block, "StringTable", []):
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    if version:
        if fixed:
            ms, ls = fixed[0].FileVersionMS, fixed[0].FileVersionLS
            numbers = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}"
            if numbers != version:
                faults.append(f"the version block's file version is {numbers}, not {version}")
        for key in ("FileVersion", "ProductVersion"):
            if strings.get(key) != version:
                faults.append(f"the version block's {key} is {strings.get(key)!r}, not {version!r}")
    name = os.path.basename(exe)
    if strings.get("OriginalFilename", "").lower() != name.lower():
        faults.append(f"the version block's OriginalFilename is {strings.get('OriginalFilename')!r}, not {name!r}")


def check(exe, version):
    faults = []
    try:
        pe = pefile.PE(exe)
    except (OSError, pefile.PEFormatError) as e:
        return [f"cannot read it as a Windows program: {e}"]
    found = resources(pe)
    check_manifest(found.get(RT_MANIFEST, []), faults)
    check_version(pe, found.get(RT_VERSION, []), exe, version, faults)
    if APP_ICON not in [ident for ident, _, _ in found.get(RT_ICON_GROUP, [])]:
        faults.append(f"no icon group number {APP_ICON}")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--version", help="the version the version block must carry (X.Y.Z)")
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    failed = False
    for exe in args.programs:
        faults = check(exe, args.version)
        for fault in faults:
            print(f"check-windows-resources: {exe}: {fault}", file=sys.stderr)
        if faults:
            failed = True
        else:
            print(f"check-windows-resources: {os.path.basename(exe)}: one manifest (asInvoker, "
                  f"Windows 10/11, long paths, PerMonitorV2, Common Controls 6), "
                  f"version {args.version or 'block'}, icon {APP_ICON}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
