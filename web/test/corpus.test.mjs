// SPDX-License-Identifier: MIT
// Both corpora through the package in node: whole decodes to the RGB and
// RGBA references, tgaview info's fields, streamed decodes in pieces, and
// the damaged files as the manifest expects.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, before, test } from 'node:test';

import { decode, DamagedFileError, init, StreamDecoder, TgaError } from '../src/index.js';
import { compare, CORPORA, readCorpus, readPam, readPpm, rgbOf } from './support/corpus.mjs';
import { moduleUnderTest } from './support/module.mjs';

before(() => init(moduleUnderTest()));

const ORIENTATIONS = { '1,0': 'top-left', '1,1': 'top-right', '0,0': 'bottom-left', '0,1': 'bottom-right' };
const PIECES = [1, 7, 333, 4096, 65536];

// The rows of a streamed decode in pieces of `size` bytes, and how often each row came.
function streamed(bytes, size, options) {
  const seen = [];
  const s = new StreamDecoder({
    ...options,
    onRows: ({ y, height, width, channels, data, again }) => {
      assert.equal(data.length, height * width * channels);
      if (!again) for (let r = y; r < y + height; r++) seen[r] = (seen[r] ?? 0) + 1;
    },
  });
  for (let at = 0; at < bytes.length; at += size) s.push(bytes.subarray(at, at + size));
  return { image: s.finish(), seen };
}

for (const corpus of CORPORA.map(readCorpus)) {
  const skip = corpus.entries ? false : corpus.reason;
  describe(`${corpus.label} corpus`, { skip }, () => {
    const entries = corpus.entries ?? [];
    const decodable = entries.filter((e) => e.expect === 'decode');

    test('every file decodes to its RGB reference, alpha dropped', () => {
      for (const e of decodable) {
        const image = decode(readFileSync(e.path), { alpha: false, name: e.name });
        const ref = readPpm(e.ref);
        assert.deepEqual([image.width, image.height], [ref.width, ref.height], e.name);
        assert.ok(image.channels === 3 || image.channels === 1, `${e.name}: ${image.channels} channels`);
        assert.equal(compare(rgbOf(image), ref.rgb, { width: ref.width, channels: 3, tolerance: e.tolerance }), '', e.name);
        assert.deepEqual(image.warnings, [], e.name);
      }
    });

    test('every file decodes to its RGBA reference, alpha by the rules', { skip: corpus.alphaRows ? false : `no alpha/manifest.tsv in ${corpus.folder}` }, () => {
      for (const e of decodable) {
        assert.ok(e.alpha?.ref, `${e.name}: no RGBA reference`);
        const image = decode(readFileSync(e.path), { rgba: true, name: e.name });
        // Without rgba the channels are the file's (info.alpha.channels): 4 or 2 only with alpha.
        const own = decode(readFileSync(e.path), { name: e.name });
        const ref = readPam(e.alpha.ref);
        assert.equal(image.channels, 4, e.name);
        const diff = compare(image.data, ref.rgba, { width: ref.width, channels: 4, tolerance: e.tolerance, alphaExact: true });
        assert.equal(diff, '', e.name);
        const a = image.info.alpha;
        assert.deepEqual(
          [a.decidedBy, a.hasAlpha, a.premultiplied, a.extensionAttributesType, a.channels],
          [e.alpha.decidedBy, e.alpha.hasAlpha, e.alpha.premultiplied, e.alpha.extAttributes, own.channels],
          e.name,
        );
        assert.equal(image.hasAlpha, e.alpha.hasAlpha, e.name);
        assert.equal(own.channels === 4 || own.channels === 2, e.alpha.hasAlpha, `${e.name}: ${own.channels} channels`);
      }
    });

    test("the info is tgaview info's, by the manifest's header columns", () => {
      for (const e of decodable) {
        const { info } = decode(readFileSync(e.path), { name: e.name });
        const n = (k) => Number(e.row[k]);
        assert.deepEqual(
          [info.type, info.width, info.height, info.depth, info.alphaBits, info.idLength, info.fileSize],
          [n('image_type'), n('width'), n('height'), n('depth'), n('alpha_bits'), n('id_len'), n('size')],
          e.name,
        );
        assert.equal(info.orientation, ORIENTATIONS[`${e.row.top_first},${e.row.right_to_left}`], e.name);
        assert.equal(info.colorMap.type, n('cmap_type'), e.name);
        if (n('cmap_type') > 0)
          assert.deepEqual([info.colorMap.first, info.colorMap.length, info.colorMap.entryBits], [n('cmap_first'), n('cmap_len'), n('cmap_bits')], e.name);
        assert.equal(info.filter.formatName, 'Truevision TARGA', e.name);
      }
    });

    test('streamed in pieces, every file gives the whole decode, each row once', () => {
      decodable.forEach((e, i) => {
        const bytes = readFileSync(e.path);
        for (const options of [{ alpha: false }, { alpha: true, rgba: true }]) {
          const whole = decode(bytes, options);
          const size = PIECES[i % PIECES.length];
          const { image, seen } = streamed(bytes, size, options);
          assert.deepEqual([image.width, image.height, image.channels], [whole.width, whole.height, whole.channels], e.name);
          assert.ok(image.data.every((v, k) => v === whole.data[k]), `${e.name} in pieces of ${size}`);
          assert.deepEqual(seen, Array(whole.height).fill(1), `${e.name}: rows seen`);
          // Dropping alpha, a stream never reads the footer: its answer stays provisional.
          if (options.alpha) assert.deepEqual({ ...image.info, alphaProvisional: undefined }, { ...whole.info, alphaProvisional: undefined }, e.name);
          else assert.equal(image.info.alphaProvisional, true, e.name);
        }
      });
    });

    // Cut in the pixels: every row and the warning; cut in the header or
    // the colour map (no palette to show): refused.
    test('damaged files do what the manifest expects, streamed or whole', () => {
      for (const e of entries.filter((f) => f.expect !== 'decode')) {
        const bytes = readFileSync(e.path);
        const attempts = [() => decode(bytes, { name: e.name }), () => streamed(bytes, 100, { name: e.name }).image];
        for (const attempt of attempts) {
          if (e.expect === 'ends-early') {
            const image = attempt();
            assert.equal(image.height, Number(e.row.height), e.name);
            assert.deepEqual(image.warnings.map((w) => w.code), ['DataEndedEarly'], e.name);
            assert.match(image.warnings[0].message, /^pixel data ends early/, e.name);
          } else {
            assert.throws(attempt, (err) => {
              assert.ok(err instanceof TgaError && err.message.startsWith(`${e.name}: `), `${e.name}: ${err}`);
              return true;
            });
          }
        }
      }
    });
  });
}
