// SPDX-License-Identifier: MIT
// Small TGA files for the JavaScript tests, laid out as tga_format.h names
// the fields (TgaBuilder's counterpart for these tests).
export const TYPE = { colorMapped: 1, trueColor: 2, grayscale: 3, colorMappedRle: 9, trueColorRle: 10, grayscaleRle: 11 };
export const TOP_FIRST = 0x20;
const HEADER_BYTES = 18;
const FOOTER_SIGNATURE = 'TRUEVISION-XFILE.\0';
const EXTENSION_AREA_BYTES = 495;
const EXTENSION_ATTRIBUTES_TYPE_AT = 494;

// header: {type, width, height, depth, descriptor, id, cmap: {first, length, bits, bytes}}
// pixels: the stored pixel bytes; extension: an area with this attributes type, and a footer;
// area: bytes put into that area as given, by their offset in it ({2: bytes of an author}).
export function tga({ type = TYPE.trueColor, width, height, depth = 24, descriptor = 0, id = '', cmap, pixels, extension, area: patch = {} }) {
  const idBytes = new TextEncoder().encode(id);
  const map = cmap?.bytes ?? new Uint8Array(0);
  const parts = [];
  const h = new Uint8Array(HEADER_BYTES);
  const v = new DataView(h.buffer);
  h[0] = idBytes.length;
  h[1] = cmap ? 1 : 0;
  h[2] = type;
  if (cmap) {
    v.setUint16(3, cmap.first ?? 0, true);
    v.setUint16(5, cmap.length, true);
    h[7] = cmap.bits;
  }
  v.setUint16(12, width, true);
  v.setUint16(14, height, true);
  h[16] = depth;
  h[17] = descriptor;
  parts.push(h, idBytes, map, pixels ?? new Uint8Array(0));
  if (extension !== undefined) {
    const at = parts.reduce((n, p) => n + p.length, 0);
    const area = new Uint8Array(EXTENSION_AREA_BYTES);
    new DataView(area.buffer).setUint16(0, EXTENSION_AREA_BYTES, true);
    area[EXTENSION_ATTRIBUTES_TYPE_AT] = extension;
    for (const [offset, bytes] of Object.entries(patch)) area.set(bytes, Number(offset));
    const footer = new Uint8Array(8 + FOOTER_SIGNATURE.length);
    new DataView(footer.buffer).setUint32(0, at, true);
    footer.set(new TextEncoder().encode(FOOTER_SIGNATURE), 8);
    parts.push(area, footer);
  }
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// width x height pixels of `bytesPerPixel` bytes from a fixed seed.
export function noise(width, height, bytesPerPixel, seed = 1) {
  const out = new Uint8Array(width * height * bytesPerPixel);
  let s = seed >>> 0;
  for (let i = 0; i < out.length; i++) {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    out[i] = s >>> 24;
  }
  return out;
}
