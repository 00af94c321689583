// The sample disc in every form the tests use, made by the native tools:
// the folder of files, the ISO image, the raw image with its cue sheet;
// and edited pictures for the rebuild.
'use strict';

const fs = require('fs');
const path = require('path');
const { execFileSync, spawnSync } = require('child_process');

function tool(host, name) {
  return path.join(host, name);
}

function makeSample(host, dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  execFileSync(tool(host, 'make_sample_disc'), [path.join(dir, 'disc')], { stdio: 'ignore' });
  execFileSync('xorriso', ['-as', 'mkisofs', '-o', path.join(dir, 'sample.iso'), path.join(dir, 'disc')],
    { stdio: 'ignore' });
  execFileSync(tool(host, 'make_raw_image'), [path.join(dir, 'sample.iso'), path.join(dir, 'sample.bin')],
    { stdio: 'ignore' });
  return {
    dir,
    folder: path.join(dir, 'disc'),
    iso: path.join(dir, 'sample.iso'),
    bin: path.join(dir, 'sample.bin'),
    cue: path.join(dir, 'sample.cue'),
  };
}

// Runs the native program; {status, stdout, stderr}.
function native(host, args, env, cwd) {
  const r = spawnSync(tool(host, 'veltharion-extract'), args,
    { env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: '', ...env }, encoding: 'utf8', cwd });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// A file of the host as the core takes files.
function hostFile(p, name) {
  const size = fs.statSync(p).size;
  return {
    name: name || path.basename(p),
    size,
    read(start, end) {
      const fd = fs.openSync(p, 'r');
      try {
        const out = Buffer.alloc(end - start);
        let done = 0;
        while (done < out.length) {
          const n = fs.readSync(fd, out, done, out.length - done, start + done);
          if (n === 0) break;
          done += n;
        }
        return new Uint8Array(out.buffer, out.byteOffset, done);
      } finally {
        fs.closeSync(fd);
      }
    },
  };
}

function folderFiles(folder) {
  return fs.readdirSync(folder).sort().map((n) => hostFile(path.join(folder, n)));
}

// A copy of a 24-bit BMP with a block of its pixels painted: an edit an
// editor might make.
function paintBmp(bytes, x0, y0, w, h, bgr) {
  const out = Buffer.from(bytes);
  const offset = out.readUInt32LE(10);
  const width = out.readInt32LE(18);
  const height = out.readInt32LE(22);
  const stride = Math.ceil((width * 3) / 4) * 4;
  for (let y = y0; y < y0 + h; y += 1) {
    const row = offset + (height - 1 - y) * stride;
    for (let x = x0; x < x0 + w; x += 1) {
      out[row + 3 * x] = bgr[0];
      out[row + 3 * x + 1] = bgr[1];
      out[row + 3 * x + 2] = bgr[2];
    }
  }
  return out;
}

module.exports = { makeSample, native, hostFile, folderFiles, paintBmp };
