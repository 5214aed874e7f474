// SPDX-License-Identifier: MIT
// Decoding in a Web Worker (node: a worker thread): the same decode and
// describe, answered as promises, the picture's bytes moved back, not copied.
import { revive } from './errors.js';

async function start() {
  const script = new URL('./worker.js', import.meta.url);
  if (typeof Worker !== 'undefined') {
    const w = new Worker(script, { type: 'module' });
    return {
      post: (m, t) => w.postMessage(m, t),
      listen: (f, fail) => {
        w.addEventListener('message', (ev) => f(ev.data));
        w.addEventListener('error', (ev) => fail(new Error(`tgafilter worker: ${ev.message ?? 'failed to start'}`)));
      },
      stop: () => w.terminate(),
    };
  }
  const { Worker: NodeWorker } = await import('node:worker_threads');
  const w = new NodeWorker(script);
  return {
    post: (m, t) => w.postMessage(m, t),
    listen: (f, fail) => {
      w.on('message', f);
      w.on('error', fail);
    },
    stop: () => w.terminate(),
  };
}

// Bytes whose buffer can move to the worker: the caller's own when asked and
// the view covers all of it (a node Buffer may share a pool), else a copy.
function handOver(bytes, transfer) {
  const view = ArrayBuffer.isView(bytes)
    ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
    : new Uint8Array(bytes);
  if (transfer && view.buffer instanceof ArrayBuffer && view.byteOffset === 0 && view.byteLength === view.buffer.byteLength)
    return view;
  const copy = new Uint8Array(view.byteLength);
  copy.set(view);
  return copy;
}

export class TgaWorker {
  // options.wasm: as init's (a URL's text or a WebAssembly.Module reach the worker).
  constructor(options = {}) {
    this.wasm = options.wasm instanceof URL ? options.wasm.href : options.wasm;
    this.pending = new Map();
    this.next = 1;
    this.port = start().then((port) => {
      port.listen(
        ({ id, ok, result, error, into }) => {
          const p = this.pending.get(id);
          this.pending.delete(id);
          if (ok) p.resolve(result);
          else p.reject(Object.assign(revive(error), into ? { into } : {}));
        },
        (error) => {
          for (const p of this.pending.values()) p.reject(error);
          this.pending.clear();
        },
      );
      return port;
    });
  }

  async call(op, bytes, options = {}) {
    const port = await this.port;
    const id = this.next++;
    const { transfer = false, ...rest } = options;
    // Functions cannot cross to the worker; the options that matter are plain.
    const plain = { alpha: rest.alpha, rgba: rest.rgba, maxPixels: rest.maxPixels, size: rest.size, fit: rest.fit, name: rest.name };
    const sent = bytes === undefined ? undefined : handOver(bytes, transfer);
    const moved = sent ? [sent.buffer] : [];
    if (op === 'decode' && rest.into !== undefined && rest.into !== null) {
      // The caller's array goes to the worker and comes back as the
      // picture's: moved both ways, never copied (shared memory is shared).
      const into = ArrayBuffer.isView(rest.into) ? new Uint8Array(rest.into.buffer, rest.into.byteOffset, rest.into.byteLength) : new Uint8Array(rest.into);
      if (into.buffer instanceof ArrayBuffer && !moved.includes(into.buffer)) moved.push(into.buffer);
      plain.into = into;
    }
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      port.post({ id, op, bytes: sent, options: plain, wasm: this.wasm }, moved);
    });
  }

  // Loads the module in the worker now rather than at the first decode.
  init() {
    return this.call('init');
  }

  // As decode(); the bytes are copied to the worker unless transfer: true
  // (then the caller's buffer is handed over and left empty). With into,
  // its buffer moves to the worker and back: the picture's data is a view
  // of it (on a failure, the error's into), and the caller's own view of
  // it is left empty.
  decode(bytes, options) {
    return this.call('decode', bytes, options);
  }

  describe(bytes, options) {
    return this.call('describe', bytes, options);
  }

  async terminate() {
    const port = await this.port;
    await port.stop();
  }
}
