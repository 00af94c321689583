// The page's core: the WebAssembly module behind a small JavaScript face,
// for the page's worker and for the tests under node alike. Files are
// objects {name, size, read(start, end) -> Uint8Array}; their reads go
// through a read-through cache of 1 MiB chunks, so that the many small
// reads of a disc image become a few large ones.
(function (root) {
  'use strict';

  const CHUNK = 1 << 20;

  // The last few chunks read, by file.
  class ChunkCache {
    constructor(keep) {
      this.keep = keep;
      this.chunks = []; // {file, start, bytes}, the latest last
      this.reads = 0; // reads of the files themselves
      this.bytesRead = 0;
    }

    clear() {
      this.chunks = [];
    }

    chunk(file, start) {
      const i = this.chunks.findIndex((c) => c.file === file && c.start === start);
      if (i >= 0) {
        const c = this.chunks[i];
        this.chunks.splice(i, 1);
        this.chunks.push(c);
        return c.bytes;
      }
      const bytes = this.load(file, start, Math.min(file.size, start + CHUNK));
      this.chunks.push({ file, start, bytes });
      if (this.chunks.length > this.keep) this.chunks.shift();
      return bytes;
    }

    load(file, start, end) {
      this.reads += 1;
      this.bytesRead += end - start;
      const bytes = file.read(start, end);
      if (bytes.length !== end - start) throw new Error('short read');
      return bytes;
    }

    // Fills dst from `offset` of `file`; false when that fails.
    fill(file, offset, dst) {
      try {
        if (offset + dst.length > file.size) return false;
        if (dst.length >= CHUNK) {
          dst.set(this.load(file, offset, offset + dst.length));
          return true;
        }
        let done = 0;
        while (done < dst.length) {
          const at = offset + done;
          const start = at - (at % CHUNK);
          const bytes = this.chunk(file, start);
          const from = at - start;
          const n = Math.min(dst.length - done, bytes.length - from);
          if (n <= 0) return false;
          dst.set(bytes.subarray(from, from + n), done);
          done += n;
        }
        return true;
      } catch (e) {
        return false;
      }
    }
  }

  class Core {
    constructor(module) {
      this.module = module;
      this.cache = new ChunkCache(4);
      this.sets = [[], []];
      this.handlers = null;
      module.page = this;
    }

    // The disc's files (set 0) or the edited pictures (set 1).
    setFiles(set, files, folder) {
      this.sets[set] = files.slice();
      this.cache.clear();
      this.module.ccall('vx_clear', null, ['number', 'string'], [set, folder || '']);
      for (const f of files) {
        this.module.ccall('vx_add_file', null, ['number', 'string', 'number'], [set, f.name, f.size]);
      }
    }

    // The module's calls (library.js).
    read(set, index, offset, dst) {
      const file = this.sets[set][index];
      return file !== undefined && this.cache.fill(file, offset, dst);
    }
    picture(name, bytes, width, height, bpp) {
      this.handlers.pictures.push({ name, bytes, width, height, bpp });
    }
    line(kind, text) {
      const where = ['errors', 'refusals', 'changes', 'notes'][kind];
      this.handlers[where].push(text);
    }
    disc(token, description, path) {
      this.handlers.disc = { token, description, path };
    }
    output(kind, name, offset, bytes) {
      if (kind === 'patched') {
        // A whole image: gathered into a Blob as it comes, which the
        // browser may keep on disk, rather than held piece by piece.
        const before = this.handlers.patched;
        this.handlers.patched = { name, blob: new Blob(before ? [before.blob, bytes] : [bytes]) };
        return;
      }
      this.handlers.outputs.push({ kind, name, offset, bytes });
    }

    run(job) {
      this.handlers = {
        pictures: [], errors: [], refusals: [], changes: [], notes: [], outputs: [], disc: null,
        patched: null,
      };
      const status = job();
      const result = this.handlers;
      this.handlers = null;
      result.status = status;
      result.reads = this.cache.reads;
      result.bytesRead = this.cache.bytesRead;
      result.memory = this.module.HEAPU8.length;
      return result;
    }

    // Every picture of the disc: {status, pictures, errors, refusals, disc}.
    extract({ format = 'bmp', japanese = false, keepGoing = true } = {}) {
      return this.run(() => this.module.ccall('vx_extract', 'number',
        ['number', 'number', 'number'], [format === 'png' ? 1 : 0, japanese ? 1 : 0, keepGoing ? 1 : 0]));
    }

    // The edited pictures back into the disc: with `list` only the changes
    // (result.changes), else also result.outputs (files, sectors, patch, cue).
    rebuild({ list = false, japanese = false, nearest = false } = {}) {
      return this.run(() => this.module.ccall('vx_rebuild', 'number', ['number', 'number', 'number'],
        [list ? 1 : 0, japanese ? 1 : 0, nearest ? 1 : 0]));
    }

    // The patch of set 1 applied to the image of set 0: result.patched is
    // {name, blob}, result.changes its line.
    apply({ japanese = false } = {}) {
      return this.run(() => this.module.ccall('vx_apply', 'number', ['number'], [japanese ? 1 : 0]));
    }
  }

  // The module, made by emscripten's createVeltharion with `options`
  // (wasmBinary under node, where its loader cannot fetch a file path).
  async function loadCore(createVeltharion, options) {
    const module = await createVeltharion(options || {});
    return new Core(module);
  }

  const api = { loadCore, ChunkCache, CHUNK };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.VeltharionCore = api;
})(typeof self !== 'undefined' ? self : this);
