// SPDX-License-Identifier: MIT
// The corpora of real TGA files for the JavaScript tests, read as
// tests/support/corpus.cpp and tga_corpus.py read them: NAME.tga,
// refs/NAME.ppm (or .pgm) and manifest.tsv in each folder, the RGBA
// references alpha/NAME.pam with alpha/manifest.tsv.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const clone = resolve(here, '../../..');

// Each corpus: its label, the variable ctest sets, and where it lies beside a clone.
export const CORPORA = [
  { label: 'project', variable: 'TGA_PROJECT_CORPUS_DIR', fallback: join(clone, 'tests/corpus') },
  { label: 'shared', variable: 'TGA_SHARED_CORPUS_DIR', fallback: join(clone, '../shared/corpus') },
];

const PREMULTIPLIED = 4; // the extension area's attributes type for premultiplied alpha

function readTsv(path) {
  const [head, ...lines] = readFileSync(path, 'utf8').split('\n').filter((l) => l.length > 0);
  const columns = head.split('\t');
  return lines.map((line) => Object.fromEntries(line.split('\t').map((v, i) => [columns[i], v])));
}

// The corpus's folder and entries; entries null (with the reason) where it is absent.
export function readCorpus({ label, variable, fallback }) {
  const folder = process.env[variable] || fallback;
  const manifest = join(folder, 'manifest.tsv');
  if (!existsSync(manifest)) return { label, folder, entries: null, reason: `No corpus at ${variable} (${folder})` };
  const alphaManifest = join(folder, 'alpha', 'manifest.tsv');
  const alphaRows = existsSync(alphaManifest) ? readTsv(alphaManifest) : [];
  const entries = readTsv(manifest)
    .filter((row) => row.name)
    .map((row) => {
      const a = alphaRows.find((r) => r.name === row.name);
      return {
        label,
        row,
        name: row.name,
        path: join(folder, row.name),
        expect: row.expect || 'decode',
        ref: row.ref ? join(folder, row.ref) : null,
        // Decoders widen 5-bit channels in two ways that differ by 1.
        tolerance: (row.notes || '').includes('5-bit channels') ? 1 : 0,
        alpha: a && {
          decidedBy: a.decided_by,
          hasAlpha: a.has_alpha === '1',
          extAttributes: /^\d+$/.test(a.ext_attributes_type) ? Number(a.ext_attributes_type) : null,
          premultiplied: a.decided_by === 'extension-stored' && a.ext_attributes_type === String(PREMULTIPLIED),
          ref: a.ref && a.ref !== '-' ? join(folder, 'alpha', a.ref) : null,
        },
      };
    });
  return { label, folder, entries, alphaRows: alphaRows.length };
}

// Whitespace-separated header fields of a netpbm file, then the data.
function netpbmFields(bytes, count) {
  const fields = [];
  let at = 0;
  const space = (c) => c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
  while (fields.length < count) {
    while (space(bytes[at])) at++;
    if (bytes[at] === 0x23) {
      while (bytes[at] !== 0x0a) at++;
      continue;
    }
    const start = at;
    while (!space(bytes[at])) at++;
    fields.push(String.fromCharCode(...bytes.subarray(start, at)));
  }
  return { fields, data: bytes.subarray(at + 1) };
}

// {width, height, rgb} of a binary PPM or PGM, gray widened.
export function readPpm(path) {
  const { fields, data } = netpbmFields(readFileSync(path), 4);
  const [magic, w, h, max] = fields;
  if ((magic !== 'P5' && magic !== 'P6') || max !== '255') throw new Error(`${path}: not an 8-bit binary PPM or PGM`);
  const width = Number(w), height = Number(h);
  if (magic === 'P6') return { width, height, rgb: data.subarray(0, width * height * 3) };
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; i++) rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = data[i];
  return { width, height, rgb };
}

// {width, height, rgba} of a binary PAM (gray widened, alpha 255 where it has none).
export function readPam(path) {
  const bytes = readFileSync(path);
  const end = bytes.indexOf('ENDHDR\n');
  if (bytes.subarray(0, 3).toString() !== 'P7\n' || end < 0) throw new Error(`${path}: not a PAM file`);
  const fields = Object.fromEntries(
    bytes.subarray(3, end).toString('latin1').split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split(/\s+/, 2)),
  );
  const width = Number(fields.WIDTH), height = Number(fields.HEIGHT), depth = Number(fields.DEPTH);
  if (fields.MAXVAL !== '255') throw new Error(`${path}: MAXVAL ${fields.MAXVAL}, not 255`);
  const data = bytes.subarray(end + 'ENDHDR\n'.length);
  if (data.length !== width * height * depth) throw new Error(`${path}: ${data.length} bytes of pixels`);
  return { width, height, rgba: widened(data, depth, 4) };
}

// Pixels of 1 to 4 channels as RGB (3) or RGBA (4): gray widened, alpha
// dropped, or 255 where there is none.
function widened(data, channels, to) {
  const out = new Uint8Array((data.length / channels) * to);
  for (let i = 0, o = 0; o < out.length; i += channels, o += to) {
    const gray = channels < 3;
    out[o] = data[i];
    out[o + 1] = gray ? data[i] : data[i + 1];
    out[o + 2] = gray ? data[i] : data[i + 2];
    if (to === 4) out[o + 3] = channels % 2 === 0 ? data[i + channels - 1] : 255;
  }
  return out;
}

// RGB bytes of a picture of 1 to 4 channels.
export function rgbOf({ width, height, channels, data }) {
  return widened(data.subarray(0, width * height * channels), channels, 3);
}

// '' where `got` equals `want` within `tolerance` a channel, else where it first differs.
// channels: of both; alphaExact: the last channel must match exactly.
export function compare(got, want, { width, channels, tolerance = 0, alphaExact = false }) {
  if (got.length !== want.length) return `${got.length} bytes, want ${want.length}`;
  let wrong = 0, first = -1, worst = 0;
  for (let i = 0; i < got.length; i++) {
    const d = Math.abs(got[i] - want[i]);
    const allowed = alphaExact && i % channels === channels - 1 ? 0 : tolerance;
    if (d > allowed) {
      wrong++;
      if (first < 0) first = i;
      worst = Math.max(worst, d);
    }
  }
  if (!wrong) return '';
  const pixel = Math.floor(first / channels);
  return `${wrong} bytes differ (by up to ${worst}); first at x ${pixel % width}, y ${Math.floor(pixel / width)}`;
}
