// SPDX-License-Identifier: MIT
// What a file says about itself, through the package: describe() and
// decode() give tgaview info --json's "metadata" for every file of both
// corpora, a streamed decode gives it at finish(), and the three.js
// loader's texture carries it in userData; damaged areas change no pixel.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, before, test } from 'node:test';

import { decode, describe as describeFile, init, StreamDecoder } from '../src/index.js';
import { TGALoader } from '../src/three.js';
import { CORPORA, readCorpus } from './support/corpus.mjs';
import { tga } from './support/tga_builder.mjs';

before(() => init());

const TGAVIEW = process.env.TGAVIEW;
const AUTHOR_AT = 2, SOFTWARE_AT = 426, DATE_AT = 367, STAMP_OFFSET_AT = 486;

function tgaviewMetadata(path) {
  return JSON.parse(execFileSync(TGAVIEW, ['info', '--json', path], { encoding: 'utf8' }))[0].metadata;
}

function streamed(bytes, piece) {
  const s = new StreamDecoder({ rgba: true });
  for (let at = 0; at < bytes.length; at += piece) s.push(bytes.subarray(at, at + piece));
  return s.finish();
}

for (const corpus of CORPORA.map(readCorpus)) {
  const skip = !corpus.entries ? corpus.reason : !TGAVIEW ? 'no tgaview to compare with (TGAVIEW)' : false;
  describe(`${corpus.label} corpus`, { skip }, () => {
    test('every file gives the metadata tgaview info --json gives, in each way the package reads', () => {
      let carrying = 0;
      for (const e of corpus.entries.filter((x) => x.expect === 'decode')) {
        const bytes = readFileSync(e.path);
        const want = tgaviewMetadata(e.path);
        assert.deepEqual(describeFile(bytes).metadata, want, e.name);
        assert.deepEqual(decode(bytes).info.metadata, want, e.name);
        assert.deepEqual(streamed(bytes, 333).info.metadata, want, `${e.name}, streamed`);
        const texData = new TGALoader().parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), e.name);
        assert.deepEqual(texData.tga.metadata, want, `${e.name}, three.js`);
        carrying += want.extension?.author || want.extension?.software ? 1 : 0;
      }
      console.log(`${corpus.label}: ${carrying} files name an author or software`);
    });
  });
}

test('a made file: the fields shown and stored; damage named, and the picture as without it', () => {
  const pixels = new Uint8Array([1, 2, 3, 4, 5, 6]);
  const text = (s) => new TextEncoder().encode(s);
  const date = new Uint8Array(12);
  [2, 24, 1990, 13, 5, 9].forEach((n, i) => new DataView(date.buffer).setUint16(2 * i, n, true));
  const sound = tga({ width: 2, height: 1, pixels, extension: 0, area: { [AUTHOR_AT]: text('Ricky True'), [DATE_AT]: date } });
  const m = describeFile(sound).metadata;
  assert.equal(m.extension.author, 'Ricky True');
  assert.equal(m.extension.date, '1990-02-24T13:05:09');
  assert.deepEqual(m.extension.stored.date, [2, 24, 1990, 13, 5, 9]);
  assert.deepEqual(m.damage, []);
  const stamp = new Uint8Array(4);
  new DataView(stamp.buffer).setUint32(0, 0xfffffff0, true);
  const damaged = tga({ width: 2, height: 1, pixels, extension: 0,
    area: { [AUTHOR_AT]: text('Ricky True'), [SOFTWARE_AT]: new Uint8Array(41).fill(0xe9), [STAMP_OFFSET_AT]: stamp } });
  const d = describeFile(damaged).metadata;
  assert.equal(d.extension.software, '\\xe9'.repeat(41));
  assert.deepEqual(d.damage, ['software: no NUL', 'software: bytes outside printable ASCII', 'postage stamp: past the end of the file']);
  assert.equal(d.extension.postageStamp, undefined);
  assert.deepEqual(decode(damaged).data, decode(sound).data);
  const texture = new TGALoader().parse(damaged.buffer, 'damaged.tga');
  assert.deepEqual(texture.tga.metadata, d);
});
