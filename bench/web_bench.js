// The page's module timed under node and in headless Chromium on the sample
// disc, beside the native figures of bench_page; and its memory on a disc
// image of 700 MB (a sample disc padded with a sparse file of zeros).
//   NODE_PATH=build/web/npm/node_modules node bench/web_bench.js build/web build/web/host WORK
'use strict';

const fs = require('fs');
const path = require('path');
const http = require('http');
const { execFileSync } = require('child_process');

const [build, host, work] = process.argv.slice(2).map((p) => path.resolve(p));
const tests = path.join(__dirname, '..', 'web', 'tests');
const { makeSample, hostFile, paintBmp } = require(path.join(tests, 'sample.js'));
const { loadCore } = require(path.join(build, 'core.js'));
const createVeltharion = require(path.join(build, 'veltharion.js'));
const wasmBinary = fs.readFileSync(path.join(build, 'veltharion.wasm'));

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (n) => (n / 1048576).toFixed(1);

// Files held in memory, as bench_page holds them.
function memoryFile(p) {
  const bytes = new Uint8Array(fs.readFileSync(p));
  return { name: path.basename(p), size: bytes.length, read: (s, e) => bytes.subarray(s, e) };
}

async function fresh() {
  return loadCore(createVeltharion, { wasmBinary });
}

async function timeNode(files, format, runs) {
  const core = await fresh();
  core.setFiles(0, files);
  core.extract({ format }); // warm
  const times = [];
  for (let i = 0; i < runs; i += 1) {
    const t = process.hrtime.bigint();
    const r = core.extract({ format });
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
    if (r.pictures.length !== 14) throw new Error('pictures');
  }
  return median(times);
}

async function timeBrowser(paths, format, runs) {
  const puppeteer = require('puppeteer-core');
  const types = { '.html': 'text/html', '.css': 'text/css', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const name = req.url === '/' ? 'index.html' : req.url.slice(1);
    const file = path.join(build, name);
    if (!fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
    res.end(fs.readFileSync(file));
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const browser = await puppeteer.launch({
    executablePath: process.env.VELTHARION_CHROMIUM || '/usr/lib/chromium/chromium-headless-shell',
    headless: 'shell', args: ['--no-sandbox'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForSelector('body[data-ready="yes"]');
    if (format === 'png') await page.click('input[name="format"][value="png"]');
    const times = [];
    let memory = 0;
    for (let i = 0; i <= runs; i += 1) {
      const before = await page.evaluate(() => document.body.dataset.extracted);
      if (i === 0) await (await page.$('#disc')).uploadFile(...paths);
      else await page.click('#keep-going'); // any change runs the extraction again
      await page.waitForFunction((b) => document.body.dataset.extracted !== b &&
        document.body.dataset.busy === undefined, { timeout: 120000 }, before);
      const [ms, mem] = await page.evaluate(() => [Number(document.body.dataset.milliseconds),
        Number(document.body.dataset.memory)]);
      if (i > 0) times.push(ms);
      memory = mem;
    }
    return { ms: median(times), memory };
  } finally {
    await browser.close();
    server.close();
  }
}

(async () => {
  fs.mkdirSync(work, { recursive: true });
  process.chdir(work);
  const s = makeSample(host, path.join(work, 'sample'));
  const folder = fs.readdirSync(s.folder).sort().map((n) => memoryFile(path.join(s.folder, n)));
  const iso = [memoryFile(s.iso)];
  console.log('| run | node | browser (worker) |');
  console.log('|---|---:|---:|');
  for (const format of ['bmp', 'png']) {
    const nodeFolder = await timeNode(folder, format, 20);
    const nodeIso = await timeNode(iso, format, 20);
    const browserIso = await timeBrowser([s.iso], format, 10);
    console.log(`| ${format}, files in memory | ${nodeFolder.toFixed(1)} ms | |`);
    console.log(`| ${format}, ISO | ${nodeIso.toFixed(1)} ms | ${browserIso.ms.toFixed(1)} ms (from the File) |`);
  }

  // 700 MB: the sample disc's files after a sparse file of zeros.
  const big = path.join(work, 'big');
  fs.rmSync(big, { recursive: true, force: true });
  fs.cpSync(s.folder, big, { recursive: true });
  execFileSync('truncate', ['-s', '690M', path.join(big, 'AAAA_PAD.BIN')]);
  const bigIso = path.join(work, 'big.iso');
  execFileSync('xorriso', ['-as', 'mkisofs', '-o', bigIso, big], { stdio: 'ignore' });
  const size = fs.statSync(bigIso).size;
  const file = hostFile(bigIso);
  let core = await fresh();
  const startMemory = core.module.HEAPU8.length;
  core.setFiles(0, [file]);
  let t = process.hrtime.bigint();
  const r = core.extract({ format: 'png' });
  const extractMs = Number(process.hrtime.bigint() - t) / 1e6;
  console.log(`\n700 MB image: ${mib(size)} MiB, ${r.pictures.length} pictures in ${extractMs.toFixed(0)} ms,` +
    ` ${r.reads} reads of ${mib(r.bytesRead)} MiB; wasm memory ${mib(startMemory)} MiB at start,` +
    ` ${mib(r.memory)} MiB after the extraction`);
  const small = await fresh();
  small.setFiles(0, iso);
  const rs = small.extract({ format: 'png' });
  console.log(`sample disc ISO: wasm memory ${mib(rs.memory)} MiB after the extraction`);

  const original = small.extract({ format: 'bmp' }).pictures.find((p) => p.name === 'STAFFA_D1.BMP');
  const edited = [
    { name: 'STAFFA_D1.BMP', bytes: paintBmp(Buffer.from(original.bytes), 40, 40, 64, 32, [0, 0, 248]) },
  ].map((e) => ({ name: e.name, size: e.bytes.length, read: (a, b) => new Uint8Array(e.bytes.subarray(a, b)) }));
  core = await fresh();
  core.setFiles(0, [file]);
  core.setFiles(1, edited);
  t = process.hrtime.bigint();
  const rb = core.rebuild();
  const rebuildMs = Number(process.hrtime.bigint() - t) / 1e6;
  console.log(`rebuild of one screen on the 700 MB image: status ${rb.status}, ${rebuildMs.toFixed(0)} ms,` +
    ` wasm memory ${mib(rb.memory)} MiB at its peak`);
  const patch = rb.outputs.find((o) => o.kind === 'patch');
  core = await fresh();
  core.setFiles(0, [file]);
  core.setFiles(1, [{ name: 'fix.vcdiff', size: patch.bytes.length, read: (a, c) => patch.bytes.subarray(a, c) }]);
  t = process.hrtime.bigint();
  const ra = core.apply();
  const applyMs = Number(process.hrtime.bigint() - t) / 1e6;
  console.log(`the rebuild's patch applied to the 700 MB image: status ${ra.status}, ${applyMs.toFixed(0)} ms,` +
    ` ${ra.reads} reads of ${mib(ra.bytesRead)} MiB, wasm memory ${mib(ra.memory)} MiB at its peak`);
  const b = await timeBrowser([bigIso], 'png', 1);
  console.log(`browser, 700 MB image: ${b.ms.toFixed(0)} ms, wasm memory ${mib(b.memory)} MiB`);
  fs.rmSync(bigIso);
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
