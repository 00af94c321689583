// The page's worker: the module runs here, away from the page's own thread,
// and reads the user's files synchronously in pieces (FileReaderSync).
/* global createVeltharion, VeltharionCore */
'use strict';

if (typeof createVeltharion === 'undefined') importScripts('core.js', 'veltharion.js');

// A File as the core takes files: its bytes read in slices as asked.
function pageFile(file) {
  const reader = new FileReaderSync();
  return {
    name: file.name,
    size: file.size,
    read(start, end) {
      return new Uint8Array(reader.readAsArrayBuffer(file.slice(start, end)));
    },
  };
}

// The single-file page carries the module's bytes (base64) in the worker's
// own source; served, the loader fetches veltharion.wasm beside it.
const options = {};
if (typeof self.VELTHARION_WASM_BASE64 === 'string') {
  const text = atob(self.VELTHARION_WASM_BASE64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i);
  options.wasmBinary = bytes;
}

let ready = VeltharionCore.loadCore(createVeltharion, options);

// A VCDIFF patch applied to a disc image, as --apply does.
function applyPatch(core, job) {
  core.setFiles(0, [pageFile(job.image)], '');
  core.setFiles(1, [pageFile(job.patch)], '');
  return core.apply({ japanese: job.japanese });
}

function buffersOf(result) {
  const list = [];
  for (const p of result.pictures || []) list.push(p.bytes.buffer);
  for (const o of result.outputs || []) list.push(o.bytes.buffer);
  return list;
}

ready.then(() => self.postMessage({ type: 'ready' }),
  (e) => self.postMessage({ type: 'failed', error: String(e) }));

self.onmessage = async (event) => {
  const job = event.data;
  const core = await ready;
  let result;
  const started = performance.now();
  try {
    if (job.type === 'apply') {
      result = applyPatch(core, job);
    } else {
      core.setFiles(0, job.disc.map(pageFile), job.folder || '');
      if (job.type === 'extract') {
        result = core.extract({ format: job.format, japanese: job.japanese, keepGoing: job.keepGoing });
      } else {
        core.setFiles(1, job.edited.map(pageFile), '');
        result = core.rebuild({ list: job.list, japanese: job.japanese, nearest: job.nearest });
      }
    }
  } catch (e) {
    // A module that stopped (out of its memory, say) is not used again.
    result = { status: 1, refusals: [String(e)], pictures: [], outputs: [], errors: [], changes: [] };
    ready = VeltharionCore.loadCore(createVeltharion, options);
  }
  result.milliseconds = performance.now() - started;
  self.postMessage({ type: 'done', id: job.id, result }, buffersOf(result));
};
