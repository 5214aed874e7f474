// SPDX-License-Identifier: MIT
// tgafilter beside three.js's TGALoader, tga-js and @lunapaint/tga-codec,
// in one node process: 4096 x 4096 run-length and raw files to RGBA (the
// decoders taking turns, medians of each peer's time over ours, into a
// fresh array and into one kept from decode to decode), the table
// of both corpora for all four, and the module's size.
//
//   node bench/bench.mjs [--side N] [--rounds N] [--corpus-only | --speed-only] [--against DIR]
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import { gzipSync } from 'node:zlib';

import lunapaint from '@lunapaint/tga-codec';
import { TGALoader } from 'three/examples/jsm/loaders/TGALoader.js';
import TgaJs from 'tga-js';

import { decode, describe, init } from '../src/index.js';
import { defaultModuleName } from '../src/wasm.js';
import { CORPORA, readCorpus, readPpm, rgbOf } from '../test/support/corpus.mjs';
import { tga } from '../test/support/tga_builder.mjs';
import { photo, runLength } from './images.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? Number(args[i + 1]) : fallback;
};
const side = option('--side', 4096);
// --against DIR: another checkout's package (its web/ folder, module built)
// timed beside this one, as "other tgafilter".
const againstAt = args.indexOf('--against');
const other = againstAt >= 0 ? await import(new URL(`file://${resolve(args[againstAt + 1])}/src/index.js`).href) : null;
if (other) await other.init();
const rounds = option('--rounds', 7);

// Each decoder: the file's bytes to RGBA pixels, top row first.
const DECODERS = [
  { name: 'tgafilter', decode: (bytes) => decode(bytes, { rgba: true }).data },
  { name: 'three.js TGALoader', decode: (bytes) => new TGALoader().parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)).data },
  {
    name: 'tga-js',
    decode: (bytes) => {
      const t = new TgaJs();
      t.load(bytes);
      const { width, height } = t.header;
      return t.getImageData({ width, height, data: new Uint8ClampedArray(width * height * 4) }).data;
    },
  },
  { name: '@lunapaint/tga-codec', decode: async (bytes) => (await lunapaint.decodeTga(bytes)).image.data },
];

// Timed beside them: tgafilter writing into one array kept from decode to
// decode (decode's into), which no fresh pages cost.
let kept = null;
const INTO = {
  name: 'tgafilter, into a kept array',
  decode: (bytes) => {
    const { width, height } = describe(bytes);
    if (!kept || kept.length < width * height * 4) kept = new Uint8Array(width * height * 4);
    return decode(bytes, { rgba: true, into: kept }).data;
  },
};

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function timed(d, bytes) {
  const start = performance.now();
  const out = await d.decode(bytes);
  return { ms: performance.now() - start, out };
}

async function speed() {
  const px = photo(side, side);
  // Top-first rows with 8 alpha bits: every decoder's fast case.
  const files = [
    { name: `${side} x ${side} 32-bit run-length`, bytes: tga({ type: 10, width: side, height: side, depth: 32, descriptor: 0x28, pixels: runLength(px, side, side) }) },
    { name: `${side} x ${side} 32-bit raw`, bytes: tga({ type: 2, width: side, height: side, depth: 32, descriptor: 0x28, pixels: px }) },
  ];
  console.log(`\n## Speed: ${rounds} rounds, decoders in turn, after one warm-up each (node ${process.version})\n`);
  console.log('| file | bytes | decoder | median ms | median ratio to tgafilter | to tgafilter into a kept array |');
  console.log('|---|---:|---|---:|---:|---:|');
  const results = [];
  const timedDecoders = [DECODERS[0], INTO, ...DECODERS.slice(1)];
  if (other) timedDecoders.push({ name: 'other tgafilter (--against)', decode: (bytes) => other.decode(bytes, { rgba: true }).data });
  for (const f of files) {
    const reference = DECODERS[0].decode(f.bytes);
    const times = timedDecoders.map(() => []);
    for (let r = -1; r < rounds; r++)
      for (const [k, d] of timedDecoders.entries()) {
        const { ms, out } = await timed(d, f.bytes);
        if (r < 0 && !equal(out, reference)) console.log(`(${d.name}: pixels differ from tgafilter's on ${f.name})`);
        if (r >= 0) times[k].push(ms);
      }
    for (const [k, d] of timedDecoders.entries()) {
      const ratio = median(times[k].map((t, r) => t / times[0][r]));
      const ratioInto = median(times[k].map((t, r) => t / times[1][r]));
      results.push({ file: f.name, decoder: d.name, ms: median(times[k]), ratio, ratioInto });
      console.log(`| ${f.name} | ${f.bytes.length} | ${d.name} | ${median(times[k]).toFixed(1)} | ${ratio.toFixed(2)} | ${ratioInto.toFixed(2)} |`);
    }
  }
  return results;
}

function equal(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// exact, within one (a channel), wrong (or another size), refused (threw).
async function verdict(d, bytes, ref, tolerance) {
  let out;
  try {
    out = await d.decode(bytes);
  } catch {
    return 'refused';
  }
  const rgb = rgbOf({ width: ref.width, height: ref.height, channels: 4, data: out });
  if (out.length !== ref.width * ref.height * 4) return 'wrong';
  let worst = 0;
  for (let i = 0; i < rgb.length; i++) worst = Math.max(worst, Math.abs(rgb[i] - ref.rgb[i]));
  return worst === 0 ? 'exact' : worst <= Math.max(1, tolerance) ? 'within one' : 'wrong';
}

async function corpusTable() {
  console.log('\n## Both corpora: colour against the RGB references (alpha dropped)\n');
  console.log('| corpus | files | decoder | exact | within one | wrong | refused |');
  console.log('|---|---:|---|---:|---:|---:|---:|');
  for (const c of CORPORA.map(readCorpus)) {
    if (!c.entries) {
      console.log(`| ${c.label} | - | (${c.reason}) | | | | |`);
      continue;
    }
    const files = c.entries.filter((e) => e.expect === 'decode');
    for (const d of DECODERS) {
      const counts = { exact: 0, 'within one': 0, wrong: 0, refused: 0 };
      const notes = [];
      for (const e of files) {
        const v = await verdict(d, readFileSync(e.path), readPpm(e.ref), e.tolerance);
        counts[v]++;
        if (v !== 'exact') notes.push(`${e.name} ${v}`);
      }
      console.log(`| ${c.label} | ${files.length} | ${d.name} | ${counts.exact} | ${counts['within one']} | ${counts.wrong} | ${counts.refused} |`);
      if (process.env.TGA_BENCH_NOTES) for (const n of notes) console.log(`|  |  |  ${n} | | | | |`);
    }
  }
}

await init();
console.log('# tgafilter beside three.js TGALoader, tga-js and @lunapaint/tga-codec\n');
for (const name of ['tgafilter-simd.wasm', 'tgafilter.wasm']) {
  const wasm = readFileSync(new URL(`../dist/${name}`, import.meta.url));
  console.log(`${name}${name === defaultModuleName() ? ' (loaded)' : ''}: ${wasm.length} bytes, ${gzipSync(wasm, { level: 9 }).length} gzipped`);
}
if (!args.includes('--speed-only')) await corpusTable();
if (!args.includes('--corpus-only')) await speed();
