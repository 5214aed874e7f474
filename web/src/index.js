// SPDX-License-Identifier: MIT
// tgafilter: TGA files decoded by the TARGA filter and tgahost, built to
// WebAssembly. `await init()` once, then decode.
import { copyIn, copyOut, load, loaded, receive, report, view } from './wasm.js';
import { errorFor, TgaError } from './errors.js';

export {
  TgaError,
  NotTgaError,
  UnsupportedError,
  DamagedFileError,
  TooManyPixelsError,
  OutOfMemoryError,
} from './errors.js';
export { TgaWorker } from './worker_client.js';

// Loads the module; later calls wait for the same load. options.wasm: where
// the module is (a URL, a Response, its bytes or a WebAssembly.Module);
// by default dist/tgafilter-simd.wasm beside this package's sources, or
// dist/tgafilter.wasm where the engine has no 128-bit vectors.
export async function init(options = {}) {
  await load(options.wasm);
}

// tgahost's pixel limit, used when maxPixels is not given.
export function defaultMaxPixels() {
  return loaded().tw_default_max_pixels();
}

function asBytes(input) {
  if (input instanceof Uint8Array) return input;
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  if (input instanceof ArrayBuffer) return new Uint8Array(input);
  if (typeof SharedArrayBuffer !== 'undefined' && input instanceof SharedArrayBuffer) return new Uint8Array(input);
  throw new TypeError('tgafilter: the file must be an ArrayBuffer or a typed array');
}

// The options as the module takes them: keep alpha, four channels, the limit
// (0: tgahost's default, -1: none), the size asked (0, 0: the file's) and
// whether it is a box to fit inside.
function requestOf({ alpha = true, rgba = false, maxPixels, size, fit = false } = {}) {
  let limit = 0;
  if (maxPixels === Infinity) limit = -1;
  else if (maxPixels !== undefined) {
    if (!Number.isFinite(maxPixels) || maxPixels < 1)
      throw new RangeError(`tgafilter: maxPixels must be a positive number of pixels, not ${maxPixels}`);
    limit = Math.floor(maxPixels);
  }
  let [width, height] = [0, 0];
  if (size !== undefined) {
    [width, height] = Array.isArray(size) ? size : [size?.width, size?.height];
    if (![width, height].every((v) => Number.isInteger(v) && v >= 1 && v <= 0xffffffff))
      throw new RangeError(`tgafilter: size must be [width, height], whole numbers of at least 1, not ${JSON.stringify(size)}`);
  }
  return [alpha ? 1 : 0, rgba ? 1 : 0, limit, width, height, fit ? 1 : 0];
}

function pictureOf(r, data, keepAlpha) {
  return {
    width: r.width,
    height: r.height,
    channels: r.channels,
    data,
    hasAlpha: keepAlpha && r.info.alpha.hasAlpha,
    premultiplied: keepAlpha && r.info.alpha.premultiplied,
    info: r.info,
    warnings: r.warnings,
  };
}

// The caller's array for the picture (options.into), as bytes; null when none.
function intoOf(into) {
  if (into === undefined || into === null) return null;
  if (into instanceof ArrayBuffer || ArrayBuffer.isView(into) || (typeof SharedArrayBuffer !== 'undefined' && into instanceof SharedArrayBuffer))
    return asBytes(into);
  throw new TypeError('tgafilter: into must be an ArrayBuffer or a typed array');
}

function run(bytes, pixels, options = {}) {
  const e = loaded();
  const input = asBytes(bytes);
  const request = requestOf(options);
  const picture = { input, data: null, into: pixels ? intoOf(options.into) : null, short: 0 };
  const { into } = picture;
  if (into && into.buffer === input.buffer && into.byteOffset < input.byteOffset + input.byteLength && input.byteOffset < into.byteOffset + into.byteLength)
    throw new RangeError('tgafilter: into shares bytes with the file: the picture would overwrite what it is read from');
  const r = receive(picture, () => report(e, e.tw_decode(input.byteLength, pixels ? 1 : 0, ...request)));
  if (picture.short)
    throw new RangeError(`tgafilter: ${options.name ? `${options.name}: ` : ''}into holds ${picture.into.byteLength} bytes; the picture needs ${picture.short}`);
  if (r.error) throw errorFor(r.error, options.name);
  if (!pixels) return r.info;
  return pictureOf(r, picture.data, request[0] === 1);
}

// The whole picture, top row first, left to right, in a fresh Uint8Array:
// RGBA or RGB (gray + alpha or gray for grayscale files), or RGBA always
// with rgba: true. size: [width, height]: the picture made at that size
// (with fit: true, the largest inside it with the file's aspect, never
// larger: a preview), each pixel the mean of its box of the file's pixels,
// made while the rows stream (the module holds the picture made and a row
// of sums, not the file's picture). Throws a TgaError subclass with tgahost's message;
// warnings (a file cut short, bad colour-map indices) come in .warnings.
// With into (an ArrayBuffer or typed array of the caller's), the picture is
// written at its start instead and data is a view of those bytes: an array
// kept from one decode to the next costs no fresh memory (a RangeError if
// it is too short; the module keeps nothing of it).
export function decode(bytes, options = {}) {
  return run(bytes, true, options);
}

// What tgaview info reports of the file (and its alpha decision); no pixels.
export function describe(bytes, options = {}) {
  return run(bytes, false, options);
}

// RGBA bytes of any decoded picture (the same array when it is RGBA
// already), widened by tgahost as decode(..., {rgba: true}) widens them.
export function rgbaOf({ width, height, channels, data }) {
  if (channels === 4) return data;
  const e = loaded();
  const pixels = width * height;
  const from = copyIn(e, data);
  try {
    const to = e.tw_alloc(pixels * 4) >>> 0;
    if (!to) throw new RangeError(`tgafilter: no memory for ${pixels * 4} bytes`);
    try {
      e.tw_rgba_of(from, channels, to, pixels);
      return copyOut(e, to, pixels * 4);
    } finally {
      e.tw_free(to);
    }
  } finally {
    e.tw_free(from);
  }
}

// An ImageData for a canvas (browsers, or wherever ImageData exists). The
// bytes are straight alpha, as canvases take them.
export function toImageData(image) {
  if (typeof ImageData === 'undefined') throw new TypeError('tgafilter: ImageData needs a browser (or a global ImageData)');
  const rgba = rgbaOf(image);
  return new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength), image.width, image.height);
}

// A decode fed the file's bytes as they arrive. onBegin(info) once the
// header and colour map are in; onRows({y, height, width, channels, data,
// again}) with each band of rows that the bytes pushed complete (data: those
// rows, a fresh copy); finish() gives the picture decode() would give.
// Bottom-first files deliver their bottom rows first. With alpha kept, a
// footer that changes the alpha sends every row again (again: true). size
// and fit as decode's: rows are the picture made's, each as soon as the
// bytes of its box are in. With
// alpha kept, the channels follow the header alone: 4 (2 for gray) wherever
// the format can store alpha, even where the footer then says opaque.
export class StreamDecoder {
  constructor(options = {}) {
    const e = loaded();
    this.options = options;
    this.request = requestOf(options);
    this.e = e;
    this.handle = e.tw_push_new(...this.request);
    this.state = null;
    this.begun = false;
  }

  get width() {
    return this.state?.width ?? 0;
  }

  get height() {
    return this.state?.height ?? 0;
  }

  push(chunk) {
    this.check();
    const bytes = asBytes(chunk);
    if (bytes.byteLength === 0) return;
    const at = copyIn(this.e, bytes);
    try {
      this.e.tw_push(this.handle, at, bytes.byteLength);
    } finally {
      this.e.tw_free(at);
    }
    this.take();
  }

  finish() {
    this.check();
    this.e.tw_push_finish(this.handle);
    const r = this.take();
    const data = copyOut(this.e, this.e.tw_push_pixels(this.handle), r.width * r.height * r.channels);
    const keep = this.request[0] === 1;
    this.close();
    return pictureOf(r, data, keep);
  }

  // Frees the module's memory for this decode; a finished or failed one is closed already.
  close() {
    if (this.handle) this.e.tw_push_release(this.handle);
    this.handle = 0;
  }

  check() {
    if (!this.handle) throw new Error('tgafilter: this StreamDecoder has finished');
  }

  take() {
    const r = report(this.e, this.e.tw_push_report(this.handle));
    this.state = r;
    if (r.error) {
      this.close();
      throw errorFor(r.error, this.options.name);
    }
    if (r.begun && !this.begun) {
      this.begun = true;
      this.options.onBegin?.(r.info);
    }
    if (r.rows && this.options.onRows) {
      const [first, end] = r.rows;
      const stride = r.width * r.channels;
      const rows = view(this.e, this.e.tw_push_pixels(this.handle) + first * stride, (end - first) * stride);
      this.options.onRows({
        y: first,
        height: end - first,
        width: r.width,
        channels: r.channels,
        data: rows.slice(),
        again: r.rowsAgain,
      });
    }
    return r;
  }
}

// A streamed decode of a Response (fetch), a ReadableStream of bytes or any
// (async) iterable of chunks; options as StreamDecoder's.
export async function decodeStream(source, options = {}) {
  await init(options);
  const decoder = new StreamDecoder(options);
  try {
    const response = typeof Response !== 'undefined' && source instanceof Response;
    if (response && !source.ok)
      throw new TgaError(`${source.url || 'the response'}: ${source.status} ${source.statusText}`.trim(), { code: 'CannotOpen', file: options.name });
    const stream = response ? source.body : source;
    if (stream && typeof stream.getReader === 'function') {
      const reader = stream.getReader();
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        decoder.push(value);
      }
    } else {
      for await (const chunk of source) decoder.push(chunk);
    }
    return decoder.finish();
  } finally {
    decoder.close();
  }
}
