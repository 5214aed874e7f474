#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""What a TGA file's alpha means, from its header, its colour map and its
footer alone (no pass over the pixels).

  alpha_rules.py FILE.tga ...          the rule that decides each file
  alpha_rules.py --check FOLDER        compare with FOLDER/alpha/manifest.tsv

Where alpha can be stored: 32-bit true colour (the fourth byte), 16-bit true
colour (the top bit), 16-bit gray (the second byte), colour-map entries of
32 bits (the fourth byte) or 16 bits (the top bit); nowhere else.
Who decides, first to last:
- stores-none: the file has nowhere to store alpha.
- extension-opaque, extension-stored: a TGA 2.0 extension area whose
  attributes type is 0, 1 or 2 (opaque), 3 or 4 (stored; 4 premultiplied,
  kept as stored). Other values are ignored.
- descriptor-opaque, descriptor-stored: the descriptor's alpha bits, 0
  opaque, above 0 stored; 16-bit pixels and entries are opaque whatever they
  say (their bit counts only where the extension area says so); 32-bit
  entries are stored whatever they say, unless every entry's alpha is 0.
"""
import argparse
import os
import sys

HEADER_BYTES = 18
FOOTER_SIGNATURE = b"TRUEVISION-XFILE.\0"
FOOTER_BYTES = 26              # extension offset, developer offset, signature
EXTENSION_BYTES = 495          # the area's size as written; its own size field is not trusted
ATTRIBUTES_TYPE_AT = 494       # inside the extension area
OPAQUE_TYPES = (0, 1, 2)
STORED_TYPES = (3, 4)          # 4: premultiplied

DECIDERS = ("stores-none", "extension-opaque", "extension-stored", "descriptor-opaque", "descriptor-stored")


def header_fields(tga):
    b = tga + bytes(max(0, HEADER_BYTES - len(tga)))
    le = lambda i: b[i] | b[i + 1] << 8
    return {"id_len": b[0], "cmap_type": b[1], "image_type": b[2], "cmap_first": le(3), "cmap_len": le(5),
            "cmap_bits": b[7], "width": le(12), "height": le(14), "depth": b[16], "descriptor": b[17]}


def stored_in(h):
    """Where the file's pixels could hold alpha: 'pixel byte', 'pixel bit',
    'entry byte', 'entry bit' or None."""
    kind = h["image_type"] & 7
    if kind == 2:
        return {32: "pixel byte", 16: "pixel bit"}.get(h["depth"])
    if kind == 3:
        return "pixel byte" if h["depth"] == 16 else None
    if kind == 1 and h["cmap_type"] == 1:
        return {32: "entry byte", 16: "entry bit"}.get(h["cmap_bits"])
    return None


def extension_attributes_type(tga):
    """Byte 494 of the extension area, where the footer points to a whole
    area before itself; None where there is no such area."""
    if len(tga) < FOOTER_BYTES or not tga.endswith(FOOTER_SIGNATURE):
        return None
    footer = len(tga) - FOOTER_BYTES
    offset = int.from_bytes(tga[footer:footer + 4], "little")
    if offset == 0 or offset + EXTENSION_BYTES > footer:
        return None
    return tga[offset + ATTRIBUTES_TYPE_AT]


def entries_all_transparent(tga, h):
    """True when every 32-bit colour-map entry's fourth byte is 0."""
    at = HEADER_BYTES + h["id_len"]
    entries = tga[at:at + 4 * h["cmap_len"]]
    return all(a == 0 for a in entries[3::4])


def decide(tga):
    """(decided_by, ext_attributes_type or None) for the file's bytes."""
    h = header_fields(tga)
    ext = extension_attributes_type(tga)
    where = stored_in(h)
    if where is None:
        return "stores-none", ext
    if ext in OPAQUE_TYPES:
        return "extension-opaque", ext
    if ext in STORED_TYPES:
        return "extension-stored", ext
    if where in ("pixel bit", "entry bit"):
        return "descriptor-opaque", ext
    if where == "entry byte":
        return ("descriptor-opaque" if entries_all_transparent(tga, h) else "descriptor-stored"), ext
    return ("descriptor-stored" if h["descriptor"] & 15 else "descriptor-opaque"), ext


def has_alpha(decided_by):
    return decided_by.endswith("-stored")


def read_tsv(path):
    with open(path, encoding="utf-8") as f:
        header = f.readline().rstrip("\n").split("\t")
        return [dict(zip(header, line.rstrip("\n").split("\t"))) for line in f if line.strip()]


def check(folder):
    """The rows of FOLDER/alpha/manifest.tsv whose rule is not the one found here."""
    problems = []
    for row in read_tsv(os.path.join(folder, "alpha", "manifest.tsv")):
        with open(os.path.join(folder, row["name"]), "rb") as f:
            decided_by, ext = decide(f.read())
        ext = "-" if ext is None else str(ext)
        if (decided_by, ext) != (row["decided_by"], row["ext_attributes_type"]):
            problems.append(f"{row['name']}: {decided_by} (extension {ext}), the manifest says "
                            f"{row['decided_by']} (extension {row['ext_attributes_type']})")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", help="TGA files")
    parser.add_argument("--check", metavar="FOLDER", help="a corpus folder with alpha/manifest.tsv")
    args = parser.parse_args()
    if not args.files and not args.check:
        parser.error("give TGA files or --check FOLDER")
    status = 0
    for path in args.files:
        try:
            with open(path, "rb") as f:
                decided_by, ext = decide(f.read())
        except OSError as e:
            print(f"alpha_rules: {path}: {e.strerror}", file=sys.stderr)
            status = 1
            continue
        print(f"{path}\t{decided_by}\t{'-' if ext is None else ext}")
    if args.check:
        try:
            problems = check(args.check)
        except OSError as e:
            print(f"alpha_rules: {e.filename}: {e.strerror}", file=sys.stderr)
            return 1
        for p in problems:
            print(f"alpha_rules: {p}", file=sys.stderr)
        print(f"alpha_rules: {args.check}: {'rules differ' if problems else 'every row follows the rules'}")
        status = status or int(bool(problems))
    return status


if __name__ == "__main__":
    sys.exit(main())
