// SPDX-License-Identifier: MIT
// The benchmark's pictures and their run-length packets, generated the same on every run.

// A photo-like picture with alpha, the same on every run: a flat sky (long
// runs), shading with soft grain (short packets), hard-edged shapes, a
// feathered alpha. BGRA bytes, top row first.
export function photo(width, height) {
  const px = new Uint8Array(width * height * 4);
  let seed = 12345;
  const grain = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) >>> 29) - 4;
  const sky = Math.floor(height / 4);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const o = 4 * (y * width + x);
      let b, g, r, a;
      if (y < sky) [b, g, r, a] = [230, 180, 120, 255];
      else {
        const shade = (x * 3 + y * 2) >> 5;
        const inShape = ((x >> 7) + (y >> 7)) % 5 === 0;
        b = inShape ? 40 : (shade + 60 + grain()) & 255;
        g = inShape ? 200 : (shade + 90 + grain()) & 255;
        r = inShape ? 30 : (140 - (shade >> 1) + grain()) & 255;
        a = x < width / 8 ? Math.floor((255 * x * 8) / width) : 255;
      }
      px[o] = b, px[o + 1] = g, px[o + 2] = r, px[o + 3] = a;
    }
  return px;
}

// Run-length packets of 4-byte pixels: runs of two or more, the rest raw.
export function runLength(px, width, height) {
  const n = width * height, out = new Uint8Array(n * 5 + n);
  const same = (i, j) => px[4 * i] === px[4 * j] && px[4 * i + 1] === px[4 * j + 1] && px[4 * i + 2] === px[4 * j + 2] && px[4 * i + 3] === px[4 * j + 3];
  let o = 0;
  for (let row = 0; row < height; row++) {
    const end = (row + 1) * width;
    for (let i = row * width; i < end; ) {
      let run = 1;
      while (i + run < end && run < 128 && same(i, i + run)) run++;
      if (run >= 2) {
        out[o++] = 0x80 | (run - 1);
        out.set(px.subarray(4 * i, 4 * i + 4), o);
        o += 4;
        i += run;
        continue;
      }
      let raw = 1;
      while (i + raw < end && raw < 128 && !(i + raw + 1 < end && same(i + raw, i + raw + 1))) raw++;
      out[o++] = raw - 1;
      out.set(px.subarray(4 * i, 4 * (i + raw)), o);
      o += 4 * raw;
      i += raw;
    }
  }
  return out.subarray(0, o);
}

