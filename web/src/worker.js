// SPDX-License-Identifier: MIT
// The worker side of TgaWorker: decodes what the page posts, off its main
// thread. The same file serves a browser's module Worker and node's
// worker_threads.
import { decode, describe, init } from './index.js';

const port =
  typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope
    ? { post: (m, t) => self.postMessage(m, t), listen: (f) => self.addEventListener('message', (ev) => f(ev.data)) }
    : await (async () => {
        const { parentPort } = await import('node:worker_threads');
        return { post: (m, t) => parentPort.postMessage(m, t), listen: (f) => parentPort.on('message', f) };
      })();

port.listen(async ({ id, op, bytes, options, wasm }) => {
  try {
    await init({ wasm });
    if (op === 'init') return port.post({ id, ok: true });
    if (op === 'describe') return port.post({ id, ok: true, result: describe(bytes, options) });
    const image = decode(bytes, options);
    // Moved back, not copied; shared memory the page sees already.
    port.post({ id, ok: true, result: image }, image.data.buffer instanceof ArrayBuffer ? [image.data.buffer] : []);
  } catch (error) {
    // The caller's array goes back with the failure.
    const into = options?.into;
    const back = into?.buffer instanceof ArrayBuffer ? [into.buffer] : [];
    port.post({ id, ok: false, error: { name: error.name, code: error.code, message: error.message, file: error.file }, into }, back);
  }
});
