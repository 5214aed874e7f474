// SPDX-License-Identifier: MIT
// The WebAssembly module (dist/tgafilter-simd.wasm, or dist/tgafilter.wasm
// where the engine lacks vectors): instantiated once, in node and in
// browsers alike, with the few imports a standalone module asks for.
// Everything here speaks in the module's own terms: pointers and reports.

const WASI_EBADF = 8;
const WASI_ENOSYS = 52;
const ENOSYS = 52; // the same number, negated by emscripten's system calls

let exports = null;
let loading = null;

// What a whole decode reads and writes (see receive): {input, data, into}.
let target = null;

// The module's memory as bytes, made again after it grows (which empties
// the old view): one view for the many calls of a decode.
let bytesView = null;
function heap() {
  if (!bytesView || bytesView.buffer !== exports.memory.buffer) bytesView = new Uint8Array(exports.memory.buffer);
  return bytesView;
}

// The module's imports. It has no file system: the calls that would open a
// related file by name fail as they would where the file is missing (any
// system call not named here too: -ENOSYS).
function imports() {
  const fail = () => -ENOSYS;
  const env = {
    emscripten_notify_memory_growth: () => {},
    tw_begin: (width, height, channels) => {
      const bytes = width * height * channels;
      if (target.into) {
        // The caller's array: the picture goes there, or nowhere if it is short.
        if (target.into.byteLength < bytes) {
          target.short = bytes;
          return 0;
        }
        target.data = target.into.subarray(0, bytes);
        return 1;
      }
      try {
        target.data = new Uint8Array(bytes);
        return 1;
      } catch {
        return 0; // RangeError: more than this engine gives an array
      }
    },
    tw_row: (y, row, bytes) => target.data.set(heap().subarray(row >>> 0, (row >>> 0) + bytes), y * bytes),
    tw_read: (at, to, bytes) => {
      const part = target.input.subarray(at, at + bytes);
      heap().set(part, to >>> 0);
      return part.length;
    },
  };
  return {
    env: new Proxy(env, { get: (t, name) => t[name] ?? (String(name).startsWith('__syscall_') ? fail : undefined) }),
    wasi_snapshot_preview1: {
      proc_exit: (code) => {
        throw new Error(`tgafilter: the WebAssembly module stopped (exit ${code})`);
      },
      fd_close: () => WASI_EBADF,
      fd_pread: () => WASI_ENOSYS,
      fd_read: () => WASI_ENOSYS,
      fd_seek: () => WASI_ENOSYS,
      fd_write: () => WASI_ENOSYS,
    },
  };
}

// A module of one function that uses a 128-bit vector: valid only where
// the engine has WebAssembly's vectors.
const VECTOR_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

// The module built with vectors where the engine has them, else the plain one.
export function defaultModuleName() {
  return WebAssembly.validate(VECTOR_PROBE) ? 'tgafilter-simd.wasm' : 'tgafilter.wasm';
}

function defaultLocation() {
  return new URL(`../dist/${defaultModuleName()}`, import.meta.url);
}

async function bytesAt(url) {
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`tgafilter: ${url}: ${response.status} ${response.statusText}`);
  return response;
}

// source: a URL (or its text), a Response, the bytes, or a compiled module.
async function instantiate(source) {
  const imp = imports();
  let what = source ?? defaultLocation();
  if (typeof what === 'string') what = new URL(what, globalThis.location?.href ?? import.meta.url);
  if (what instanceof URL) what = await bytesAt(what);
  if (what instanceof WebAssembly.Module) return WebAssembly.instantiate(what, imp);
  if (typeof Response !== 'undefined' && what instanceof Response) {
    // Streaming compilation wants the wasm MIME type; a server without it
    // still gets the bytes compiled.
    if (WebAssembly.instantiateStreaming && what.headers.get('Content-Type') === 'application/wasm')
      return (await WebAssembly.instantiateStreaming(what, imp)).instance;
    what = await what.arrayBuffer();
  }
  return (await WebAssembly.instantiate(what, imp)).instance;
}

export function load(source) {
  if (!loading) {
    loading = instantiate(source).then((instance) => {
      const e = instance.exports;
      exports = e;
      e._initialize();
      const failure = e.tw_init();
      if (failure) {
        exports = null;
        throw new Error(`tgafilter: ${readString(e, failure)}`);
      }
      return e;
    });
    loading.catch(() => {
      loading = null; // a later init() may try again
    });
  }
  return loading;
}

export function loaded() {
  if (!exports || loading === null) throw new Error('tgafilter: call (and await) init() before decoding');
  return exports;
}

// Runs fn while a whole decode reads picture.input and writes its rows to
// picture.data: made at its start, or the start of picture.into (a
// Uint8Array; picture.short: the bytes it lacked).
export function receive(picture, fn) {
  target = picture;
  try {
    return fn();
  } finally {
    target = null;
  }
}

function readString(e, pointer) {
  const memory = new Uint8Array(e.memory.buffer);
  let end = pointer >>> 0;
  while (memory[end] !== 0) end++;
  return new TextDecoder().decode(memory.subarray(pointer >>> 0, end));
}

export function report(e, pointer) {
  return JSON.parse(readString(e, pointer));
}

// The bytes copied into the module's memory; free with e.tw_free.
export function copyIn(e, bytes) {
  const pointer = e.tw_alloc(bytes.byteLength) >>> 0;
  if (!pointer) throw new RangeError(`tgafilter: no memory for ${bytes.byteLength} bytes`);
  new Uint8Array(e.memory.buffer, pointer, bytes.byteLength).set(bytes);
  return pointer;
}

// A fresh copy of `length` bytes of the module's memory (the next call may
// move or reuse it).
export function copyOut(e, pointer, length) {
  return new Uint8Array(e.memory.buffer, pointer >>> 0, length).slice();
}

// A view of the bytes, not a copy: valid until the next call into the module.
export function view(e, pointer, length) {
  return new Uint8Array(e.memory.buffer, pointer >>> 0, length);
}
