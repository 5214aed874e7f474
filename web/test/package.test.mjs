// SPDX-License-Identifier: MIT
// The package as a user gets it: `npm pack` makes the tarball, which is
// installed offline (an empty npm cache) into an empty folder and used
// there: decodes, the worker, and the types checked by TypeScript.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { CORPORA, readCorpus } from './support/corpus.mjs';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const work = mkdtempSync(join(tmpdir(), 'tgafilter-package-'));
after(() => rmSync(work, { recursive: true, force: true }));

const npm = (args, cwd) =>
  execFileSync('npm', args, { cwd, env: { ...process.env, npm_config_cache: join(work, 'cache') }, encoding: 'utf8' });

test('npm pack, then an offline install into an empty folder, used from there', () => {
  const [packed] = JSON.parse(npm(['pack', '--json', '--pack-destination', work], web));
  const files = packed.files.map((f) => f.path).sort();
  for (const want of ['dist/tgafilter.wasm', 'dist/tgafilter-simd.wasm', 'src/index.js', 'src/index.d.ts', 'src/three.js', 'src/three.d.ts', 'src/worker.js', 'page/index.html', 'README.md', 'package.json'])
    assert.ok(files.includes(want), `${want} not in the tarball: ${files.join(' ')}`);
  assert.deepEqual(files.filter((f) => /^(test|bench|wasm|node_modules)\//.test(f)), []);

  const app = join(work, 'app');
  execFileSync('mkdir', ['-p', app]);
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  npm(['install', '--offline', '--no-audit', '--no-fund', join(work, packed.filename)], app);

  const corpus = readCorpus(CORPORA[0]);
  const file = corpus.entries.find((e) => e.name === 'pillow-rgba32-rle-bottom.tga');
  writeFileSync(
    join(app, 'use.mjs'),
    `import { readFileSync } from 'node:fs';
     import { init, decode, TgaWorker, TooManyPixelsError } from 'tgafilter';
     await init();
     const bytes = readFileSync(${JSON.stringify(file.path)});
     const image = decode(bytes);
     const worker = new TgaWorker();
     const there = await worker.decode(bytes);
     await worker.terminate();
     let refused = '';
     try { decode(new Uint8Array([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x63, 0x58, 0x43, 0x67, 24, 0])); } catch (e) { refused = e instanceof TooManyPixelsError; }
     console.log(JSON.stringify({ width: image.width, height: image.height, channels: image.channels, same: there.data.join() === image.data.join(), refused, sum: image.data.reduce((a, b) => a + b, 0) }));`,
  );
  const got = JSON.parse(execFileSync(process.execPath, ['use.mjs'], { cwd: app, encoding: 'utf8' }));
  assert.deepEqual({ ...got, sum: undefined }, { width: 33, height: 9, channels: 4, same: true, refused: true, sum: undefined });
  assert.ok(got.sum > 0);

  writeFileSync(
    join(app, 'use.ts'),
    `import { init, decode, describe, StreamDecoder, TgaError, type DecodedImage, type TgaInfo } from 'tgafilter';
     await init();
     const image: DecodedImage = decode(new Uint8Array(0), { alpha: true, rgba: true, maxPixels: 1 << 20 });
     const channels: 1 | 2 | 3 | 4 = image.channels;
     const info: TgaInfo = describe(new ArrayBuffer(18));
     const rule: string = info.alpha.decidedBy;
     const s = new StreamDecoder({ onRows: ({ y, height, data }) => void [y, height, data.length] });
     s.push(new Uint8Array(1));
     const e = new TgaError('x');
     export const used = [channels, rule, s.width, e.code];`,
  );
  writeFileSync(
    join(app, 'tsconfig.json'),
    JSON.stringify({ compilerOptions: { module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', strict: true, noEmit: true, lib: ['es2022', 'dom'] }, files: ['use.ts'] }),
  );
  execFileSync(process.execPath, [join(web, 'node_modules/typescript/bin/tsc'), '-p', app], { cwd: app, encoding: 'utf8' });
});

test("the three.js loader's types check against three.js's own (@types/three)", () => {
  execFileSync(process.execPath, [join(web, 'node_modules/typescript/bin/tsc'), '-p', join(web, 'test/types')], { cwd: web, encoding: 'utf8' });
});
