// The page in Debian's headless Chromium, driven by puppeteer-core, served
// from the build folder on 127.0.0.1: an ISO chosen, every picture decoded
// and downloaded as the native program writes it, a cue sheet and its image
// dropped, edited pictures rebuilt into the image and the patch, the error
// of a missing file (English and Japanese), the phone's width, and no
// request beyond the page's own files. The gallery's screenshot is kept.
//   node browser_test.js BUILD_DIR HOST_DIR WORK_DIR
'use strict';

const fs = require('fs');
const path = require('path');
const http = require('http');
const crypto = require('crypto');
const puppeteer = require('puppeteer-core');
const { check, finish, equal } = require('./harness');
const { makeSample, native, paintBmp } = require('./sample');

const [build, host, work] = process.argv.slice(2).map((p) => path.resolve(p));
const chromium = process.env.VELTHARION_CHROMIUM || '/usr/lib/chromium/chromium-headless-shell';
const pageFiles = ['index.html', 'page.css', 'page.js', 'zip.js', 'worker.js', 'core.js',
  'veltharion.js', 'veltharion.wasm'];
const types = { '.html': 'text/html; charset=utf-8', '.css': 'text/css', '.js': 'text/javascript',
  '.wasm': 'application/wasm' };

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The build folder over HTTP, every request it gets written down.
function serve() {
  const requests = [];
  const server = http.createServer((req, res) => {
    requests.push(req.url);
    const name = req.url === '/' ? 'index.html' : decodeURIComponent(req.url.slice(1).split('?')[0]);
    if (!pageFiles.includes(name)) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(name)] || 'application/octet-stream' });
    res.end(fs.readFileSync(path.join(build, name)));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, requests, port: server.address().port }));
  });
}

async function openPage(browser, origin, { language, width } = {}) {
  const page = await browser.newPage();
  const outside = [];
  page.on('request', (r) => {
    const url = r.url();
    if (!url.startsWith(origin) && !url.startsWith('blob:') && !url.startsWith('data:')) outside.push(url);
  });
  page.on('pageerror', (e) => outside.push(`page error: ${e.message}`));
  if (language) {
    await page.evaluateOnNewDocument((l) => {
      Object.defineProperty(navigator, 'language', { get: () => l });
    }, language);
  }
  await page.setViewport({ width: width || 1100, height: 900 });
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 30000 });
  page.outside = outside;
  return page;
}

// Waits for the extraction started by the last choice to end.
async function extracted(page, before) {
  await page.waitForFunction((b) => document.body.dataset.extracted !== b &&
    document.body.dataset.busy === undefined, { timeout: 60000 }, before);
}

async function choose(page, selector, files) {
  const before = await page.evaluate(() => document.body.dataset.extracted);
  const input = await page.$(selector);
  await input.uploadFile(...files);
  await extracted(page, before);
}

// The SHA-256 of each download link's bytes, by its download name.
function linkDigests(page, selector) {
  return page.evaluate(async (sel) => {
    const out = {};
    for (const a of document.querySelectorAll(sel)) {
      const bytes = await (await fetch(a.href)).arrayBuffer();
      const digest = await crypto.subtle.digest('SHA-256', bytes);
      out[a.getAttribute('download')] = Array.from(new Uint8Array(digest))
        .map((b) => b.toString(16).padStart(2, '0')).join('');
    }
    return out;
  }, selector);
}

function folderDigests(dir) {
  const out = {};
  for (const n of fs.readdirSync(dir).sort()) out[n] = sha(fs.readFileSync(path.join(dir, n)));
  return out;
}

// Drops files (or a folder) onto the disc's area, as a user's drag does.
async function dropFiles(page, paths) {
  const cdp = await page.createCDPSession();
  const zone = await page.$('#drop');
  await zone.scrollIntoView();
  const box = await zone.boundingBox();
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await cdp.send('Input.dispatchDragEvent',
      { type, x: box.x + box.width / 2, y: box.y + box.height / 2, data });
  }
}

function problems(page) {
  return page.$$eval('#problems li', (lis) => lis.map((li) => li.textContent));
}

(async () => {
  fs.mkdirSync(work, { recursive: true });
  process.chdir(work);
  const s = makeSample(host, path.join(work, 'sample'));
  const bmps = path.join(work, 'native-bmp');
  fs.rmSync(bmps, { recursive: true, force: true });
  native(host, ['--disc', s.iso, '-o', bmps, '-q']);
  const { server, requests, port } = await serve();
  const origin = `http://127.0.0.1:${port}`;
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: 'shell',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  try {
    const page = await openPage(browser, origin);

    await check('the first file input with `multiple` takes the disc: an ISO gives 14 pictures', async () => {
      const first = await page.$eval('input[type="file"][multiple]', (i) => i.id);
      equal(first, 'disc', 'first input');
      await choose(page, 'input[type="file"][multiple]', [s.iso]);
      const names = await page.$$eval('#gallery a[download]', (as) => as.map((a) => a.download));
      equal(names, Object.keys(folderDigests(bmps)), 'pictures');
    });

    await check('every picture decodes in the browser at its size', async () => {
      const shapes = await page.$$eval('#gallery img', (imgs) => Promise.all(imgs.map(async (img) => {
        await img.decode();
        return [img.naturalWidth === Number(img.getAttribute('width')) &&
          img.naturalHeight === Number(img.getAttribute('height')), img.alt !== ''];
      })));
      equal(shapes.length, 14, 'images');
      equal(shapes.filter(([a, b]) => !(a && b)).length, 0, 'pictures that did not decode or have no alt');
    });

    await check('each link gives the bytes the native program writes', async () => {
      equal(await linkDigests(page, '#gallery a[download]'), folderDigests(bmps), 'digests');
    });

    await check('a click on a download link saves the right file', async () => {
      const downloads = path.join(work, 'downloads');
      fs.rmSync(downloads, { recursive: true, force: true });
      fs.mkdirSync(downloads);
      const cdp = await page.createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page.click('#gallery a[download="TITLE.BMP"]');
      const target = path.join(downloads, 'TITLE.BMP');
      for (let i = 0; i < 100 && !fs.existsSync(target); i += 1) await new Promise((r) => setTimeout(r, 100));
      equal(sha(fs.readFileSync(target)), sha(fs.readFileSync(path.join(bmps, 'TITLE.BMP'))), 'TITLE.BMP');
      const zipTarget = path.join(downloads, 'pictures.zip');
      await page.click('#save-all');
      for (let i = 0; i < 100 && !fs.existsSync(zipTarget); i += 1) await new Promise((r) => setTimeout(r, 100));
      const zip = fs.readFileSync(zipTarget);
      equal(zip.readUInt32LE(zip.length - 22), 0x06054b50, 'the ZIP ends with its directory');
      equal(zip.readUInt16LE(zip.length - 12), 14, 'entries');
    });

    await check('the gallery\'s screenshot is kept', async () => {
      const shot = path.join(work, 'gallery.png');
      await (await page.$('#results')).screenshot({ path: shot, clip: undefined });
      if (fs.statSync(shot).size < 10000) throw new Error('screenshot too small');
    });

    await check('a cue sheet and its image dropped onto the page give the same pictures as PNG', async () => {
      let before = await page.evaluate(() => document.body.dataset.extracted);
      await page.click('input[name="format"][value="png"]');
      await extracted(page, before);
      before = await page.evaluate(() => document.body.dataset.extracted);
      await dropFiles(page, [s.cue, s.bin]);
      await extracted(page, before);
      const pngs = path.join(work, 'native-png');
      fs.rmSync(pngs, { recursive: true, force: true });
      native(host, ['--disc', s.cue, '-o', pngs, '--format', 'png', '-q']);
      equal(await linkDigests(page, '#gallery a[download]'), folderDigests(pngs), 'digests');
      const told = await page.$eval('#status', (p) => p.textContent);
      if (!told.includes('sample.cue')) throw new Error(told);
      before = await page.evaluate(() => document.body.dataset.extracted);
      await page.click('input[name="format"][value="bmp"]');
      await extracted(page, before);
    });

    await check('edited pictures give the rebuilt image and patch the native program writes', async () => {
      const edited = path.join(work, 'edited');
      fs.rmSync(edited, { recursive: true, force: true });
      fs.mkdirSync(edited);
      fs.writeFileSync(path.join(edited, 'STAFFA_D1.BMP'),
        paintBmp(fs.readFileSync(path.join(bmps, 'STAFFA_D1.BMP')), 40, 40, 64, 32, [0, 0, 248]));
      const out = path.join(work, 'rebuilt');
      fs.rmSync(out, { recursive: true, force: true });
      fs.mkdirSync(out);
      native(host, ['--rebuild', edited, '--disc', s.cue, '--out', path.join(out, 'sample-rebuilt.bin')]);
      native(host, ['--rebuild', edited, '--disc', s.cue, '--patch', path.join(out, 'fix.vcdiff')]);
      const input = await page.$('#edited');
      await input.uploadFile(path.join(edited, 'STAFFA_D1.BMP'));
      await page.click('#make-rebuild');
      await page.waitForFunction(() => document.body.dataset.rebuilt !== undefined &&
        document.body.dataset.busy === undefined, { timeout: 120000 });
      equal(await page.evaluate(() => document.body.dataset.rebuilt), 'done', 'rebuilt');
      const got = await linkDigests(page, '#rebuild-downloads a[download]');
      equal(got['sample-rebuilt.bin'], sha(fs.readFileSync(path.join(out, 'sample-rebuilt.bin'))), 'image');
      equal(got['sample-rebuilt.cue'], sha(fs.readFileSync(path.join(out, 'sample-rebuilt.cue'))), 'cue sheet');
      equal(got['sample-rebuilt.vcdiff'], sha(fs.readFileSync(path.join(out, 'fix.vcdiff'))), 'patch');
      const listed = await page.$eval('#changes', (p) => p.textContent);
      if (!listed.includes('STAFFA.DAT: stream at offset')) throw new Error(listed);
    });

    await check('a folder dropped: its files are the disc, and messages name the folder', async () => {
      const broken = path.join(work, 'broken');
      fs.rmSync(broken, { recursive: true, force: true });
      fs.cpSync(s.folder, broken, { recursive: true });
      fs.rmSync(path.join(broken, 'STAFFC.PRG'));
      const before = await page.evaluate(() => document.body.dataset.extracted);
      await dropFiles(page, [broken]);
      await extracted(page, before);
      equal(await problems(page), ['Error: file not found: broken/STAFFC.PRG'], 'problems');
      equal((await page.$$('#gallery a[download]')).length, 12, 'pictures');
    });

    await check('a patch applied to the image gives the rebuilt image', async () => {
      await (await page.$('#apply-image')).uploadFile(s.bin);
      await (await page.$('#apply-patch')).uploadFile(path.join(work, 'rebuilt', 'fix.vcdiff'));
      await page.click('#apply-run');
      await page.waitForFunction(() => document.body.dataset.applied !== undefined, { timeout: 60000 });
      equal(await page.evaluate(() => document.body.dataset.applied), 'done', 'applied');
      const got = await linkDigests(page, '#apply-downloads a[download]');
      equal(got['sample-patched.bin'], sha(fs.readFileSync(path.join(work, 'rebuilt', 'sample-rebuilt.bin'))), 'image');
    });

    const broken = fs.readdirSync(s.folder).filter((n) => n !== 'STAFFC.PRG').map((n) => path.join(s.folder, n));
    await check('a missing file: the command line\'s error line, and the other pictures', async () => {
      await choose(page, '#disc', broken);
      equal(await problems(page), ['Error: file not found: STAFFC.PRG'], 'problems');
      equal((await page.$$('#gallery a[download]')).length, 12, 'pictures');
    });

    await check('in Japanese for a Japanese browser, at a phone\'s width', async () => {
      const ja = await openPage(browser, origin, { language: 'ja-JP', width: 360 });
      await choose(ja, '#disc', broken);
      equal(await problems(ja), ['Error!  ファイルが見つかりません。> STAFFC.PRG'], 'problems');
      equal(await ja.evaluate(() => document.documentElement.lang), 'ja', 'lang');
      const wide = await ja.evaluate(() => document.documentElement.scrollWidth);
      if (wide > 360) throw new Error(`${wide} pixels wide at 360`);
      await ja.close();
    });

    await check('every control has a label, and the keyboard reaches the disc input first', async () => {
      const unlabelled = await page.$$eval('input, button', (els) =>
        els.filter((e) => e.type !== 'radio' && e.type !== 'checkbox' && e.tagName === 'INPUT' &&
          e.labels.length === 0).map((e) => e.id));
      equal(unlabelled, [], 'inputs without a label');
      await page.goto(`${origin}/index.html`);
      await page.waitForSelector('body[data-ready="yes"]');
      await page.keyboard.press('Tab'); // the skip link
      await page.keyboard.press('Tab');
      equal(await page.evaluate(() => document.activeElement.id), 'disc', 'focus');
    });

    await check('the single-file page opened from disk gives the same pictures', async () => {
      const single = await browser.newPage();
      const elsewhere = [];
      single.on('request', (r) => {
        if (!/^(blob|data):/.test(r.url()) && !r.url().endsWith('/veltharion-page.html')) elsewhere.push(r.url());
      });
      await single.goto(`file://${path.join(build, 'veltharion-page.html')}`);
      await single.waitForSelector('body[data-ready="yes"]', { timeout: 30000 });
      await choose(single, 'input[type="file"][multiple]', [s.iso]);
      equal(await linkDigests(single, '#gallery a[download]'), folderDigests(bmps), 'digests');
      equal(elsewhere, [], 'requests');
      await single.close();
    });

    await check('no request beyond the page\'s own files', async () => {
      equal(page.outside, [], 'requests elsewhere');
      const asked = [...new Set(requests.map((u) => u.replace(/^\//, '')))].sort();
      const unknown = asked.filter((u) => !pageFiles.includes(u) && u !== 'favicon.ico');
      equal(unknown, [], 'requests beyond the page\'s files');
    });
  } finally {
    await browser.close();
    server.close();
  }
  finish();
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
