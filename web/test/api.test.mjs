// SPDX-License-Identifier: MIT
// The package's interface in node: failures and their classes, the pixel
// limit, fresh arrays, options, warnings, streams fed from a Response, the
// footer that changes a streamed picture's alpha, previews (size), and the worker.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import {
  DamagedFileError,
  decode,
  decodeStream,
  defaultMaxPixels,
  describe as describeFile,
  init,
  NotTgaError,
  rgbaOf,
  StreamDecoder,
  TgaError,
  TgaWorker,
  toImageData,
  TooManyPixelsError,
  UnsupportedError,
} from '../src/index.js';
import { CORPORA, readCorpus } from './support/corpus.mjs';
import { noise, tga, TOP_FIRST, TYPE } from './support/tga_builder.mjs';
import { moduleUnderTest } from './support/module.mjs';

before(() => init(moduleUnderTest()));

const project = readCorpus(CORPORA[0]);
const corpusFile = (name) => readFileSync(project.entries.find((e) => e.name === name).path);

// What a 69-byte file can claim: 22627 x 26435 pixels (about 600 million).
const hugeClaim = tga({ width: 22627, height: 26435, pixels: new Uint8Array(51) });

describe('failures', () => {
  const cases = [
    ['a PNG', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, ...new Uint8Array(24)]), NotTgaError, 'NotTga', /^not a TGA file: /],
    ['10 bytes', new Uint8Array(10), DamagedFileError, 'BadHeader', /^bad header: file of 10 bytes/],
    ['no pixels', tga({ width: 0, height: 5 }), DamagedFileError, 'EmptyImage', /^image has no pixels/],
    ['Huffman type', tga({ type: 32, width: 2, height: 2, depth: 8, pixels: new Uint8Array(4) }), UnsupportedError, 'UnsupportedType', /^not a type the filter reads/],
    ['69 bytes claiming 22627 x 26435', hugeClaim, TooManyPixelsError, 'TooManyPixels', /^too many pixels: /],
    ['the header alone', tga({ width: 875, height: 842 }).subarray(0, 18), DamagedFileError, 'TruncatedFile',
      /^file cut short: no pixel data: the file ends at byte 18, its pixels would begin at byte 18$/],
  ];
  for (const [what, bytes, Class, code, message] of cases) {
    test(`${what}: ${Class.name} (${code}) with tgahost's message, whole, described and streamed`, () => {
      const attempts = [
        () => decode(bytes, { name: 'f.tga' }),
        () => {
          const s = new StreamDecoder({ name: 'f.tga' });
          s.push(bytes);
          return s.finish();
        },
      ];
      // A description needs a header, not a picture that fits.
      if (!['TooManyPixels', 'EmptyImage', 'TruncatedFile'].includes(code)) attempts.push(() => describeFile(bytes, { name: 'f.tga' }));
      for (const attempt of attempts)
        assert.throws(attempt, (e) => {
          assert.ok(e instanceof Class && e instanceof TgaError && e instanceof Error, `${e}`);
          assert.equal(e.code, code);
          assert.equal(e.file, 'f.tga');
          assert.match(e.message.slice('f.tga: '.length), message);
          return true;
        });
    });
  }

  test('the huge claim is refused before any allocation; its header is still described', () => {
    const info = describeFile(hugeClaim);
    assert.deepEqual([info.width, info.height, info.fileSize], [22627, 26435, 69]);
    assert.ok(22627 * 26435 > defaultMaxPixels());
  });

  test('past the limit, a picture far larger than its file is refused by the cost rule, whole or streamed', () => {
    const attempts = [() => decode(hugeClaim, { maxPixels: Infinity }), () => {
      const s = new StreamDecoder({ maxPixels: Infinity });
      s.push(hugeClaim);
      return s.finish();
    }];
    for (const attempt of attempts)
      assert.throws(attempt, (e) => e instanceof DamagedFileError && e.code === 'MostlyFiller' &&
        /^too little data for the picture: its 69 bytes hold less than 1\/64 of /.test(e.message));
  });

  test('maxPixels sets the limit; Infinity lifts it; nonsense is a RangeError', () => {
    const bytes = corpusFile('pillow-rgb24-raw-bottom.tga'); // 37 x 23
    assert.throws(() => decode(bytes, { maxPixels: 37 * 23 - 1 }), TooManyPixelsError);
    assert.equal(decode(bytes, { maxPixels: 37 * 23 }).width, 37);
    assert.equal(decode(bytes, { maxPixels: Infinity }).width, 37);
    for (const bad of [0, -1, NaN, '100'])
      assert.throws(() => decode(bytes, { maxPixels: bad }), RangeError, String(bad));
    assert.throws(() => decode('not bytes'), TypeError);
  });

  test('the module with vectors is the one loaded where the engine has them, as node has', async () => {
    const { defaultModuleName } = await import('../src/wasm.js');
    assert.equal(defaultModuleName(), 'tgafilter-simd.wasm');
  });

  test('decoding before init() is an error that says to call it', () => {
    const src = fileURLToPath(new URL('../src/index.js', import.meta.url));
    const out = execFileSync(process.execPath, ['--input-type=module', '-e', `
      import { decode } from ${JSON.stringify(src)};
      try { decode(new Uint8Array(18)); } catch (e) { console.log(e.message); }`]);
    assert.match(out.toString(), /call \(and await\) init\(\)/);
  });
});

describe('pictures', () => {
  test('each decode gives a fresh array that later decodes leave alone', () => {
    const a = decode(corpusFile('pillow-rgb24-raw-bottom.tga'));
    const kept = a.data.slice();
    for (let i = 0; i < 3; i++) decode(corpusFile('pillow-rgba32-rle-bottom.tga'));
    decode(tga({ width: 300, height: 300, pixels: noise(300, 300, 3) })); // grows the module's memory
    assert.deepEqual(a.data, kept);
    assert.equal(a.data.byteOffset, 0);
    assert.equal(a.data.buffer.byteLength, a.data.length);
  });

  test('into: the picture at the start of the caller\'s array, as a view of it; one too short, or sharing the file\'s bytes, is a RangeError', () => {
    const bytes = corpusFile('pillow-rgba32-rle-bottom.tga');
    const want = decode(bytes).data;
    const buffer = new ArrayBuffer(want.length + 24);
    const into = new Uint8Array(buffer, 8, want.length + 8).fill(7);
    const r = decode(bytes, { into });
    assert.equal(r.data.buffer, buffer);
    assert.deepEqual([r.data.byteOffset, r.data.length], [8, want.length]);
    assert.deepEqual(r.data, want);
    assert.deepEqual([...into.subarray(want.length)], new Array(8).fill(7)); // nothing past the picture
    decode(corpusFile('pillow-rgb24-raw-bottom.tga')); // later decodes leave it alone
    assert.deepEqual(r.data, want);
    assert.deepEqual(decode(bytes, { into: buffer }).data, want); // a whole ArrayBuffer too

    const short = new Uint8Array(want.length - 1).fill(7);
    assert.throws(() => decode(bytes, { into: short }), (e) => e instanceof RangeError && /needs \d+/.test(e.message));
    assert.ok(short.every((v) => v === 7));
    const both = new Uint8Array(bytes.length + want.length);
    both.set(bytes);
    assert.throws(() => decode(both.subarray(0, bytes.length), { into: both }), RangeError);
    assert.throws(() => decode(bytes, { into: [0, 0] }), TypeError);
  });

  test('channels: the file\'s own, or RGBA with rgba; alpha: false drops it', () => {
    const gray = corpusFile('gm-gray8-raw-bottom.tga');
    const g = decode(gray);
    assert.equal(g.channels, 1);
    const g4 = decode(gray, { rgba: true });
    assert.equal(g4.channels, 4);
    assert.deepEqual(g4.data, rgbaOf(g));
    for (let i = 0; i < g.data.length; i++) assert.deepEqual([...g4.data.subarray(4 * i, 4 * i + 4)], [g.data[i], g.data[i], g.data[i], 255]);

    const rgba = corpusFile('pillow-rgba32-rle-bottom.tga');
    const kept = decode(rgba);
    const dropped = decode(rgba, { alpha: false });
    assert.deepEqual([kept.channels, kept.hasAlpha, dropped.channels, dropped.hasAlpha], [4, true, 3, false]);
    assert.match(kept.info.delivers, /^32-bit blue, green, red, alpha pixels/); // what the file holds, as tgaview info says
    assert.deepEqual(dropped.info, kept.info);
    const opaque = decode(rgba, { alpha: false, rgba: true });
    for (let i = 0; i < opaque.data.length; i += 4) {
      assert.equal(opaque.data[i + 3], 255);
      assert.deepEqual([...opaque.data.subarray(i, i + 3)], [...kept.data.subarray(i, i + 3)]);
    }
  });

  test('toImageData needs an ImageData; with one it gets the RGBA bytes', () => {
    const image = decode(corpusFile('gm-gray8-raw-bottom.tga'));
    assert.throws(() => toImageData(image), /ImageData needs a browser/);
    globalThis.ImageData = class {
      constructor(data, width, height) {
        Object.assign(this, { data, width, height });
      }
    };
    try {
      const d = toImageData(image);
      assert.ok(d.data instanceof Uint8ClampedArray);
      assert.deepEqual([d.width, d.height, d.data.length], [image.width, image.height, image.width * image.height * 4]);
    } finally {
      delete globalThis.ImageData;
    }
  });

  test('warnings: a file cut short, and indices outside the palette', () => {
    const whole = tga({ width: 4, height: 4, descriptor: TOP_FIRST, pixels: noise(4, 4, 3) });
    const cut = decode(whole.subarray(0, whole.length - 10));
    assert.deepEqual(cut.warnings.map((w) => w.code), ['DataEndedEarly']);
    assert.equal(cut.warnings[0].message,
      'pixel data ends early: 3 of 4 rows came from the file (56 bytes); the rest are filled with bytes of 255');
    const pixelData = describeFile(whole.subarray(0, whole.length - 10)).pixelData;
    assert.deepEqual(pixelData, { offset: 18, present: 38, needed: 48, short: true, rowsFromFile: 3 });

    const palette = new Uint8Array([0, 0, 255, 0, 255, 0]); // two entries: red, green (blue, green, red)
    const mapped = tga({ type: TYPE.colorMapped, width: 3, height: 1, depth: 8, descriptor: TOP_FIRST,
      cmap: { length: 2, bits: 24, bytes: palette }, pixels: new Uint8Array([0, 1, 7]) });
    const image = decode(mapped);
    assert.deepEqual([...image.data], [255, 0, 0, 0, 255, 0, 0, 0, 0]);
    assert.deepEqual(image.warnings.map((w) => w.code), ['BadIndices']);
    assert.match(image.warnings[0].message, /^1 pixels have colour-map indices outside the palette/);
  });
});

describe('streams', () => {
  // A top-first file in chunks from a ReadableStream, as fetch() gives them.
  function response(bytes, size) {
    let at = 0;
    return new Response(
      new ReadableStream({
        pull(controller) {
          if (at >= bytes.length) return controller.close();
          controller.enqueue(bytes.slice(at, at + size));
          at += size;
        },
      }),
    );
  }

  test('a Response streams: rows arrive as their bytes do, top-first in order, bottom-first from the bottom', async () => {
    for (const [descriptor, order] of [[TOP_FIRST, 'down'], [0, 'up']]) {
      const bytes = tga({ width: 64, height: 40, descriptor, pixels: noise(64, 40, 3) });
      const bands = [];
      let begun = null;
      const image = await decodeStream(response(bytes, 1000), {
        onBegin: (info) => (begun = info),
        onRows: (band) => bands.push({ ...band, before: bands.length }),
      });
      assert.equal(begun.width, 64);
      assert.ok(bands.length >= 7, `${bands.length} bands for 8 chunks`);
      const starts = bands.map((b) => b.y);
      assert.deepEqual(starts, [...starts].sort((a, b) => (order === 'down' ? a - b : b - a)));
      const whole = decode(bytes);
      assert.deepEqual(image.data, whole.data);
      for (const b of bands)
        assert.deepEqual(b.data, whole.data.subarray(b.y * 64 * 3, (b.y + b.height) * 64 * 3));
    }
  });

  test('any iterable of chunks streams too', async () => {
    const bytes = corpusFile('pillow-rgba32-rle-bottom.tga');
    const chunks = [bytes.subarray(0, 5), bytes.subarray(5, 700), bytes.subarray(700)];
    const image = await decodeStream(chunks);
    assert.deepEqual(image.data, decode(bytes).data);
  });

  test('a footer that makes stored alpha opaque sends every row again at the end', () => {
    const pixels = noise(8, 4, 4);
    const bytes = tga({ width: 8, height: 4, depth: 32, descriptor: TOP_FIRST | 8, pixels, extension: 0 });
    const bands = [];
    const s = new StreamDecoder({ onRows: (b) => bands.push(b) });
    s.push(bytes.subarray(0, 18 + pixels.length));
    assert.ok(bands.length > 0 && !bands[0].again);
    assert.equal(bands[0].data[3], pixels[3]); // the provisional answer: stored
    s.push(bytes.subarray(18 + pixels.length));
    const image = s.finish();
    const again = bands.filter((b) => b.again);
    assert.deepEqual(again.map((b) => [b.y, b.height]), [[0, 4]]);
    assert.ok(again[0].data.every((v, i) => i % 4 !== 3 || v === 255));
    assert.deepEqual([image.hasAlpha, image.info.alpha.decidedBy, image.info.alphaProvisional], [false, 'extension-opaque', false]);
    // A stream's channels follow the header: four, now opaque.
    assert.equal(image.channels, 4);
    assert.deepEqual(image.data, decode(bytes, { rgba: true }).data);
  });

  test('a finished stream takes no more bytes; a failed one says so once and is closed', () => {
    const s = new StreamDecoder();
    s.push(corpusFile('pillow-rgb24-raw-bottom.tga'));
    s.finish();
    assert.throws(() => s.push(new Uint8Array(1)), /has finished/);
    const bad = new StreamDecoder();
    assert.throws(() => bad.push(hugeClaim), TooManyPixelsError);
    assert.throws(() => bad.push(new Uint8Array(1)), /has finished/);
  });
});

// size (and fit): previews made while the rows stream; their pixels are
// checked against the box average in every host by tests/scripts/same_pictures_test.py.
describe('previews', () => {
  test('size gives that picture, fit the largest inside it; a huge claim costs its preview', () => {
    const bytes = corpusFile('pillow-rgba32-rle-bottom.tga'); // 33 x 9
    const cases = [
      [{ size: [10, 4] }, [10, 4]],
      [{ size: { width: 66, height: 1 } }, [66, 1]],
      [{ size: [16, 16], fit: true }, [16, 4]],
      [{ size: [100, 100], fit: true }, [33, 9]],
    ];
    for (const [options, [width, height]] of cases) {
      const p = decode(bytes, options);
      assert.deepEqual([p.width, p.height, p.data.length], [width, height, width * height * 4], JSON.stringify(options));
    }
    // Refused whole (the decode-cost rule), made as a preview.
    assert.throws(() => decode(hugeClaim), TgaError);
    const preview = decode(hugeClaim, { size: [64, 64], fit: true, rgba: true });
    assert.deepEqual([preview.width, preview.height], [55, 64]);
  });

  test('streamed and worker decodes with size give what decode gives', async () => {
    const bytes = corpusFile('pillow-rgba32-rle-bottom.tga');
    const options = { size: [7, 5], rgba: true };
    const here = decode(bytes, options);
    const stream = new StreamDecoder(options);
    for (let at = 0; at < bytes.length; at += 100) stream.push(bytes.subarray(at, at + 100));
    assert.deepEqual(stream.finish().data, here.data);
    const worker = new TgaWorker();
    try {
      assert.deepEqual((await worker.decode(bytes, options)).data, here.data);
    } finally {
      await worker.terminate();
    }
  });

  test("the three.js loader's setSize makes a preview texture", async () => {
    const { TGALoader } = await import('../src/three.js');
    await TGALoader.init();
    const bytes = corpusFile('pillow-rgba32-rle-bottom.tga');
    const loader = new TGALoader().setSize(16, 16);
    const texData = loader.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    assert.deepEqual([texData.width, texData.height], [16, 4]);
    assert.deepEqual(texData.data, decode(bytes, { size: [16, 16], fit: true, rgba: true }).data);
    assert.equal(loader.setSize(undefined).parse(bytes.buffer.slice(bytes.byteOffset)).width, 33);
  });

  test('a size that is not two whole numbers of at least 1 is a RangeError', () => {
    for (const size of [[0, 5], [5], [1.5, 2], 'big', { width: 3 }])
      assert.throws(() => decode(corpusFile('pillow-rgba32-rle-bottom.tga'), { size }), RangeError, JSON.stringify(size));
  });
});

describe('worker', () => {
  test('decodes in a worker thread as on the main one; failures keep their class and message', async () => {
    const worker = new TgaWorker();
    try {
      for (const e of project.entries.filter((f) => f.expect === 'decode').slice(0, 8)) {
        const bytes = readFileSync(e.path);
        const there = await worker.decode(bytes, { rgba: true });
        const here = decode(bytes, { rgba: true });
        assert.deepEqual([there.width, there.height, there.channels, there.info], [here.width, here.height, here.channels, here.info], e.name);
        assert.deepEqual(there.data, here.data, e.name);
      }
      await assert.rejects(worker.decode(hugeClaim, { name: 'huge.tga' }), (e) => {
        assert.ok(e instanceof TooManyPixelsError);
        assert.equal(e.message, (() => { try { decode(hugeClaim, { name: 'huge.tga' }); } catch (x) { return x.message; } })());
        return true;
      });
      assert.equal((await worker.describe(hugeClaim)).width, 22627);
    } finally {
      await worker.terminate();
    }
  });

  test('into: the caller\'s buffer goes to the worker and back as the picture\'s, or with the failure', async () => {
    const worker = new TgaWorker();
    try {
      const bytes = corpusFile('pillow-rgba32-rle-bottom.tga');
      const want = decode(bytes).data;
      const into = new Uint8Array(want.length + 4);
      const there = await worker.decode(bytes, { into });
      assert.equal(into.length, 0); // moved
      assert.deepEqual([there.data.buffer.byteLength, there.data.byteOffset], [want.length + 4, 0]);
      assert.deepEqual(there.data, want);
      const short = new Uint8Array(10);
      await assert.rejects(worker.decode(bytes, { into: short }), (e) => e instanceof RangeError && e.into.length === 10);
    } finally {
      await worker.terminate();
    }
  });

  test('transfer: true hands the buffer over; by default the caller keeps it', async () => {
    const worker = new TgaWorker();
    try {
      const bytes = new Uint8Array(corpusFile('pillow-rgb24-raw-bottom.tga'));
      await worker.decode(bytes);
      assert.equal(bytes.length, 2597);
      await worker.decode(bytes, { transfer: true });
      assert.equal(bytes.length, 0);
    } finally {
      await worker.terminate();
    }
  });
});
