// SPDX-License-Identifier: MIT
// The viewer: each TGA file opened, dropped or named by URL is streamed
// through tgafilter, its rows painted as they arrive over a transparency
// checkerboard, with what the file is; saved as PNG with its exact pixels.
// window.tgaViewer.cards holds each file's state (for scripts and tests).
import { decodeStream, init, rgbaOf } from '../src/index.js';
import { encodePng } from './png.js';

const $ = (id) => document.getElementById(id);
const viewer = { cards: [], ready: init() };
window.tgaViewer = viewer;

// Text as tgaview info prints it: printable characters as they are, other
// bytes (control characters, a backslash, bytes that are not UTF-8, which
// the report carries as U+DC80-U+DCFF) as \xNN.
function escaped(text) {
  let out = '';
  for (const ch of text) {
    const c = ch.codePointAt(0);
    const byte = c >= 0xdc80 && c <= 0xdcff ? c - 0xdc00 : c < 0x20 || c === 0x7f || ch === '\\' ? c : -1;
    out += byte < 0 ? ch : `\\x${byte.toString(16).padStart(2, '0')}`;
  }
  return out;
}

function infoRows(info) {
  const map = info.colorMap.type
    ? `type ${info.colorMap.type}, first ${info.colorMap.first}, length ${info.colorMap.length}, entry ${info.colorMap.entryBits} bits`
    : 'none';
  return [
    ['type', `${info.type} (${info.typeName})`],
    ['compression', info.compression],
    ['size', `${info.width} x ${info.height}`],
    ['depth', `${info.depth} bits per pixel, ${info.alphaBits} alpha bits`],
    ['orientation', info.orientation],
    ['colour map', map],
    ['ID', info.idLength ? `"${escaped(info.id)}" (${info.idLength} bytes)` : 'none'],
    ['file size', `${info.fileSize} bytes`],
    ['delivers', info.delivers],
    ['alpha', info.alpha.words + (info.alphaProvisional ? ' (until the file ends)' : '')],
    ...metadataRows(info.metadata),
  ];
}

// What the file says about itself, as tgaview info shows it: the fields
// that are there, then a row for each damaged one.
function metadataRows(m) {
  if (!m) return [];
  const e = m.extension;
  if (!e) return [['extension', m.footer ? 'none (a TGA 2.0 footer)' : 'none']];
  const rows = [['extension', `an area at byte ${m.extensionOffset}`]];
  const add = (k, v) => v !== undefined && v !== '' && rows.push([k, v]);
  add('author', e.author);
  add('comment', e.comment);
  add('date', e.date);
  add('job', [e.jobName, e.jobTime && `time ${e.jobTime}`].filter(Boolean).join(', '));
  add('software', e.softwareWithVersion);
  if (e.keyColor) add('key colour', `red ${e.keyColor[0]}, green ${e.keyColor[1]}, blue ${e.keyColor[2]}, alpha ${e.keyColor[3]}`);
  add('pixel aspect', e.pixelAspectRatio);
  add('gamma', e.gamma);
  if (e.postageStamp) add('stamp', `${e.postageStamp.width} x ${e.postageStamp.height} at byte ${e.postageStamp.offset}`);
  if (m.developer) add('developer', m.developer.tags.map((t) => `${t.tag} (${t.size} bytes at ${t.offset})`).join(', ') || 'no tags');
  for (const d of m.damage) rows.push(['damaged', d]);
  return rows;
}

function showInfo(table, info) {
  table.replaceChildren(
    ...infoRows(info).map(([k, v]) => {
      const tr = document.createElement('tr');
      const th = document.createElement('th');
      const td = document.createElement('td');
      th.textContent = k;
      td.textContent = v;
      tr.append(th, td);
      return tr;
    }),
  );
}

// Counts the bytes as they pass, so that each paint can say how many had come.
function counted(stream, card) {
  return stream.pipeThrough(
    new TransformStream({
      transform(chunk, controller) {
        card.received += chunk.byteLength;
        controller.enqueue(chunk);
      },
    }),
  );
}

// open: gives the file's bytes as a ReadableStream (a File's, or a fetch's body).
async function show(name, open) {
  const el = $('card').content.firstElementChild.cloneNode(true);
  $('cards').append(el);
  $('hint').hidden = true;
  const q = (sel) => el.querySelector(sel);
  q('.name').textContent = name;
  const canvas = q('canvas');
  const card = { name, state: 'loading', received: 0, paints: [], image: null, error: null, element: el, canvas };
  viewer.cards.push(card);
  let ctx = null, rowsDone = 0, height = 0;
  const status = (text) => (q('.status').textContent = text);
  status('opening…');
  try {
    await viewer.ready;
    const stream = counted(await open(), card);
    const image = await decodeStream(stream, {
      name,
      rgba: true,
      alpha: $('alpha').checked,
      onBegin(info) {
        canvas.width = info.width;
        canvas.height = height = info.height;
        // Small pictures shown larger, by whole pixels.
        const zoom = Math.max(1, Math.floor(256 / Math.max(info.width, info.height)));
        canvas.style.width = `${info.width * zoom}px`;
        q('.picture').hidden = false;
        ctx = canvas.getContext('2d');
        showInfo(q('.info'), info);
      },
      onRows({ y, height: rows, width, data, again }) {
        ctx.putImageData(new ImageData(new Uint8ClampedArray(data.buffer), width, rows), 0, y);
        card.paints.push({ y, rows, received: card.received, again });
        if (!again) rowsDone += rows;
        status(`${rowsDone} of ${height} rows, ${card.received} bytes`);
      },
    });
    card.image = image;
    showInfo(q('.info'), image.info);
    for (const w of image.warnings) {
      const li = document.createElement('li');
      li.textContent = w.message;
      q('.warnings').append(li);
    }
    status(`${image.width} x ${image.height}${image.hasAlpha ? ', with alpha' : ''}`);
    const save = q('.save');
    save.disabled = false;
    save.onclick = async () => {
      const png = await encodePng(image.width, image.height, rgbaOf(image));
      const a = document.createElement('a');
      a.href = URL.createObjectURL(png);
      a.download = name.replace(/\.[^./]*$/, '') + '.png';
      a.click();
      setTimeout(() => URL.revokeObjectURL(a.href), 60000);
    };
    card.state = 'done';
  } catch (e) {
    card.error = e.message;
    card.state = 'failed';
    status('');
    const p = q('.error');
    p.textContent = e.message;
    p.hidden = false;
  }
}

function openFiles(files) {
  return Promise.all([...files].map((f) => show(f.name, () => f.stream())));
}

function openUrl(url) {
  const name = decodeURIComponent(new URL(url, location.href).pathname.split('/').pop() || url);
  return show(name, async () => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return response.body;
  });
}

$('files').addEventListener('change', (ev) => {
  openFiles(ev.target.files);
  ev.target.value = '';
});
$('open-url').addEventListener('submit', (ev) => {
  ev.preventDefault();
  if ($('url').value) openUrl($('url').value);
});
$('clear').addEventListener('click', () => {
  $('cards').replaceChildren();
  viewer.cards.length = 0;
  $('hint').hidden = false;
});
document.addEventListener('dragover', (ev) => {
  ev.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (ev) => {
  ev.preventDefault();
  document.body.classList.remove('dragging');
  openFiles(ev.dataTransfer.files);
});

// ?src=URL (any number of them): streamed in at once, the last left in the URL box.
for (const url of new URLSearchParams(location.search).getAll('src')) {
  $('url').value = url;
  openUrl(url);
}
viewer.openFiles = openFiles;
viewer.openUrl = openUrl;
