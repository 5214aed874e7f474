// SPDX-License-Identifier: MIT
// The viewer page, the package and the three.js loader in a real browser:
// Debian's chromium, headless, driven by playwright-core, the files served
// by python3's http.server on 127.0.0.1 (any static server does).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { inflateSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { decode, init } from '../src/index.js';
import { compare, CORPORA, readCorpus, readPam, rgbOf } from './support/corpus.mjs';
import { noise, tga, TOP_FIRST, TYPE } from './support/tga_builder.mjs';

const CHROMIUM = process.env.TGA_CHROMIUM || '/usr/bin/chromium';
const PYTHON = '/usr/bin/python3';
const web = dirname(dirname(fileURLToPath(import.meta.url)));
const missing = [CHROMIUM, PYTHON].find((p) => !existsSync(p));
const corpora = CORPORA.map(readCorpus);

let browser, server, base, root;
const big = { name: 'big.tga' };

// The served folder: the package, each corpus present, and generated files.
function layOut() {
  root = mkdtempSync(join(tmpdir(), 'tgafilter-browser-'));
  symlinkSync(web, join(root, 'web'));
  for (const c of corpora) if (c.entries) symlinkSync(c.folder, join(root, `corpus-${c.label}`));
  // Big enough (8 MB) to arrive in pieces, whatever the browser's buffers:
  // 2048 x 2048 24-bit run-length of runs and noise, rows from the top.
  const width = 2048, height = 2048, px = noise(width, height, 3, 7), packets = [];
  for (let i = 0; i < width * height; ) {
    const n = Math.min(128, width * height - i);
    if ((i / 128) % 3 === 0) packets.push(new Uint8Array([0x80 | (n - 1), ...px.subarray(3 * i, 3 * i + 3)]));
    else packets.push(new Uint8Array([n - 1]), px.subarray(3 * i, 3 * (i + n)));
    i += n;
  }
  const pixels = new Uint8Array(packets.reduce((s, p) => s + p.length, 0));
  packets.reduce((at, p) => (pixels.set(p, at), at + p.length), 0);
  big.bytes = tga({ type: TYPE.trueColorRle, width, height, descriptor: TOP_FIRST, pixels });
  writeFileSync(join(root, big.name), big.bytes);
  // A 32-bit file whose ID holds a line feed, a byte that is no UTF-8 and a backslash.
  const id = tga({ width: 1, height: 1, depth: 32, descriptor: 8, id: 'hi\n?\\', pixels: new Uint8Array([1, 2, 3, 4]) });
  id[18 + 3] = 0xff;
  writeFileSync(join(root, 'id.tga'), id);
  big.hugeClaim = tga({ width: 22627, height: 26435, pixels: new Uint8Array(51) });
  writeFileSync(join(root, 'huge-claim.tga'), big.hugeClaim);
}

function startServer() {
  return new Promise((resolve, reject) => {
    server = spawn(PYTHON, ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', root], { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/port (\d+)/);
      if (m) resolve(`http://127.0.0.1:${m[1]}`);
    });
    server.on('exit', (code) => reject(new Error(`http.server exited (${code}): ${out}`)));
  });
}

before(async () => {
  if (missing) return;
  await init();
  layOut();
  base = await startServer();
  const { chromium } = await import('playwright-core');
  browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    // WebGL without a GPU: SwiftShader.
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
  });
});

after(async () => {
  await browser?.close();
  server?.kill();
  if (root) rmSync(root, { recursive: true, force: true });
});

async function newPage(path) {
  const page = await browser.newPage({ acceptDownloads: true });
  page.setDefaultTimeout(0); // no clock: a loaded machine is slow, not wrong (ctest has the timeout)
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => m.type() === 'error' && problems.push(`console: ${m.text()}`));
  await page.goto(`${base}${path}`);
  return { page, problems };
}

// Each card's state once none is loading, with the canvas's pixels (base64).
async function cardsWhenDone(page, count) {
  await page.waitForFunction((n) => window.tgaViewer?.cards.length === n && window.tgaViewer.cards.every((c) => c.state !== 'loading'), count);
  return page.evaluate(() =>
    window.tgaViewer.cards.map((c) => {
      const { width, height } = c.canvas;
      const canvasPixels = c.state === 'done' ? c.canvas.getContext('2d').getImageData(0, 0, width, height).data : new Uint8Array(0);
      const b64 = (bytes) => {
        let s = '';
        for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(s);
      };
      return {
        name: c.name, state: c.state, error: c.error, width, height, paints: c.paints, received: c.received,
        shown: c.element.querySelector('.error').hidden ? '' : c.element.querySelector('.error').textContent,
        canvas: b64(canvasPixels), data: c.image ? b64(c.image.data) : '', warnings: c.image?.warnings ?? [],
        info: [...c.element.querySelectorAll('.info tr')].map((tr) => [...tr.children].map((cell) => cell.textContent)),
      };
    }),
  );
}

const bytesOf = (b64) => new Uint8Array(Buffer.from(b64, 'base64'));

// A canvas keeps colour multiplied by alpha: read back, a channel under
// alpha a can be off by about 128 / a, and says nothing where a is 0.
function compareCanvas(got, want, width, tolerance) {
  let wrong = 0, first = -1;
  for (let i = 0; i < want.length; i += 4) {
    const a = want[i + 3];
    const allowed = tolerance + (a === 255 ? 0 : Math.ceil(128 / Math.max(a, 1)));
    const bad = got[i + 3] !== a || (a > 0 && [0, 1, 2].some((k) => Math.abs(got[i + k] - want[i + k]) > allowed));
    if (bad && wrong++ === 0) first = i / 4;
  }
  return wrong ? `${wrong} pixels differ; first at x ${first % width}, y ${Math.floor(first / width)}` : '';
}

describe('in chromium', { skip: missing ? `no ${missing}` : false }, () => {
  for (const corpus of corpora) {
    test(`the page shows each file of the ${corpus.label} corpus with its reference pixels (read back from the canvas)`, { skip: corpus.entries ? false : corpus.reason }, async () => {
      const files = corpus.entries.filter((e) => e.expect === 'decode');
      const { page, problems } = await newPage('/web/page/index.html');
      await page.setInputFiles('#files', files.map((e) => e.path));
      const cards = await cardsWhenDone(page, files.length);
      for (const e of files) {
        const card = cards.find((c) => c.name === e.name);
        assert.equal(card.state, 'done', `${e.name}: ${card.error}`);
        // What the file says about itself, in the info table as tgaview info shows it.
        const ext = decode(readFileSync(e.path)).info.metadata.extension ?? {};
        for (const [row, value] of [['author', ext.author], ['comment', ext.comment], ['date', ext.date], ['software', ext.softwareWithVersion]])
          if (value) assert.ok(card.info.some(([k, v]) => k === row && v === value), `${e.name}: no ${row} row of ${value}`);
        const want = e.alpha?.ref ? readPam(e.alpha.ref).rgba : null;
        const data = bytesOf(card.data);
        if (want) {
          assert.equal(compare(data, want, { width: card.width, channels: 4, tolerance: e.tolerance, alphaExact: true }), '', `${e.name}: decoded`);
          assert.equal(compareCanvas(bytesOf(card.canvas), want, card.width, e.tolerance), '', `${e.name}: canvas`);
        } else {
          // Without RGBA references: the colour against the RGB one.
          const ref = rgbOf({ width: card.width, height: card.height, channels: 4, data: bytesOf(card.canvas) });
          assert.equal(compare(ref, rgbOf({ width: card.width, height: card.height, channels: 4, data }), { width: card.width, channels: 3 }), '', e.name);
        }
      }
      assert.deepEqual(problems, []);
      await page.close();
    });
  }

  test('damaged files show their error; the page stays usable', async () => {
    const { page, problems } = await newPage('/web/page/index.html');
    const damaged = corpora[0].entries.filter((e) => e.expect === 'refuse').map((e) => e.path);
    await page.setInputFiles('#files', [...damaged, join(root, 'huge-claim.tga')]);
    let cards = await cardsWhenDone(page, damaged.length + 1);
    for (const c of cards) {
      assert.equal(c.state, 'failed', c.name);
      assert.ok(c.error.startsWith(`${c.name}: `), c.error);
      assert.equal(c.shown, c.error);
    }
    assert.match(cards.at(-1).error, /^huge-claim\.tga: too many pixels: /);
    const good = corpora[0].entries.find((e) => e.name === 'pillow-rgba32-rle-bottom.tga');
    await page.setInputFiles('#files', [good.path]);
    cards = await cardsWhenDone(page, damaged.length + 2);
    assert.deepEqual([cards.at(-1).state, cards.at(-1).width, cards.at(-1).height], ['done', 33, 9]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a big file named by URL streams in: rows are painted before its last bytes arrive', async () => {
    const { page, problems } = await newPage(`/web/page/index.html?src=/${big.name}`);
    const [card] = await cardsWhenDone(page, 1);
    assert.equal(card.state, 'done', card.error);
    assert.equal(card.received, big.bytes.length);
    const early = card.paints.filter((p) => p.received < big.bytes.length);
    assert.ok(early.length >= 1, `${early.length} of ${card.paints.length} paints before the end`);
    assert.deepEqual(card.paints.map((p) => p.y), [...card.paints.map((p) => p.y)].sort((a, b) => a - b));
    assert.deepEqual(bytesOf(card.canvas), decode(big.bytes, { rgba: true }).data);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the page says what tgaview info says (an ID\'s bytes escaped; a 32-bit file\'s pixels and alpha); ?src= fills the URL box', async () => {
    const { page, problems } = await newPage('/web/page/index.html?src=/id.tga');
    const [card] = await cardsWhenDone(page, 1);
    assert.equal(card.state, 'done', card.error);
    const rows = await page.$$eval('.card .info tr', (trs) => Object.fromEntries(trs.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent])));
    assert.equal(rows.ID, '"hi\\x0a\\xff\\x5c" (5 bytes)');
    assert.equal(rows.delivers, '32-bit blue, green, red, alpha pixels, bottom row first');
    assert.equal(rows.alpha, 'RGBA: the header says the alpha is stored (rule descriptor-stored)');
    assert.equal(await page.inputValue('#url'), '/id.tga');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('save as PNG writes the exact pixels, alpha and all', async () => {
    const { page } = await newPage('/web/page/index.html');
    const file = corpora[0].entries.find((e) => e.name === 'pillow-rgba32-rle-bottom.tga');
    await page.setInputFiles('#files', [file.path]);
    await cardsWhenDone(page, 1);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('.card .save')]);
    assert.equal(download.suggestedFilename(), 'pillow-rgba32-rle-bottom.png');
    const png = readFileSync(await download.path());
    const want = decode(readFileSync(file.path), { rgba: true });
    assert.deepEqual(pngPixels(png), { width: want.width, height: want.height, rgba: want.data });
    await page.close();
  });

  test('in the page: the package decodes on a Web Worker as on the main thread, and makes ImageData', async () => {
    const { page, problems } = await newPage('/web/page/index.html');
    const got = await page.evaluate(async (urls) => {
      const m = await import('/web/src/index.js');
      await m.init();
      const worker = new m.TgaWorker();
      const out = [];
      for (const url of urls) {
        const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
        const here = m.decode(bytes, { rgba: true });
        const there = await worker.decode(bytes, { rgba: true });
        const image = m.toImageData(here);
        out.push({ same: there.data.join() === here.data.join(), imageData: image instanceof ImageData && image.width === here.width, workerClass: '' });
      }
      try {
        await worker.decode(new Uint8Array(5), { name: 'five.tga' });
      } catch (e) {
        out.push({ workerClass: `${e.constructor.name} ${e instanceof m.TgaError} ${e.message}` });
      }
      worker.terminate();
      return out;
    }, ['/corpus-project/pillow-rgba32-rle-bottom.tga', '/corpus-project/gm-gray8-raw-bottom.tga', `/${big.name}`]);
    assert.deepEqual(got.slice(0, 3).map((g) => [g.same, g.imageData]), [[true, true], [true, true], [true, true]]);
    assert.equal(got[3].workerClass, 'DamagedFileError true five.tga: bad header: file of 5 bytes, shorter than the 18-byte header');
    assert.deepEqual(problems, []);
    await page.close();
  });

  for (const corpus of corpora) {
    test(`a three.js scene with the loader's texture reads back the ${corpus.label} corpus's reference pixels (WebGL)`, { skip: corpus.entries ? false : corpus.reason }, async () => {
      const { page, problems } = await newPage('/web/test/browser/webgl.html');
      await page.waitForFunction(() => window.webglReady !== undefined);
      assert.equal(await page.evaluate(() => window.webglReady), true, 'no WebGL context');
      for (const e of corpus.entries.filter((f) => f.expect === 'decode')) {
        const r = await page.evaluate((url) => window.renderTga(url), `/corpus-${corpus.label}/${e.name}`);
        assert.ok(r.isDataTexture, e.name);
        const want = e.alpha?.ref ? readPam(e.alpha.ref).rgba : decode(readFileSync(e.path), { rgba: true }).data;
        assert.equal(compare(new Uint8Array(r.pixels), want, { width: r.width, channels: 4, tolerance: e.tolerance, alphaExact: true }), '', e.name);
        if (e.alpha) assert.equal(r.tga.hasAlpha, e.alpha.hasAlpha, e.name);
      }
      const refused = await page.evaluate(() => window.renderTga('/huge-claim.tga').then(() => 'loaded', (e) => `${e.name}: ${e.message}`));
      assert.match(refused, /^TooManyPixelsError: \/huge-claim\.tga: too many pixels/);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});

// The pixels of an 8-bit RGBA PNG without row filters (what the page writes).
function pngPixels(png) {
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at), type = png.toString('latin1', at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') [width, height] = [data.readUInt32BE(0), data.readUInt32BE(4)];
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    assert.equal(raw[y * (width * 4 + 1)], 0, 'row filter');
    rgba.set(raw.subarray(y * (width * 4 + 1) + 1, (y + 1) * (width * 4 + 1)), y * width * 4);
  }
  return { width, height, rgba };
}
