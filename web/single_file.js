// Makes the page as one self-contained HTML file: the style, the scripts
// and the worker inline, the module's bytes in base64 in the worker's
// source, so that the file works opened from disk, without a server.
//   node single_file.js BUILD_DIR OUT.html
'use strict';

const fs = require('fs');
const path = require('path');

const [build, out] = process.argv.slice(2);
const read = (name) => fs.readFileSync(path.join(build, name), 'utf8');
// Inside a script element only "</script" could end it early.
const inline = (text) => text.replace(/<\/script/gi, '<\\/script');

const wasm = fs.readFileSync(path.join(build, 'veltharion.wasm')).toString('base64');
const worker = [
  `self.VELTHARION_WASM_BASE64 = "${wasm}";`,
  read('core.js'),
  read('veltharion.js'),
  read('worker.js'),
].join('\n');

let html = read('index.html');
const replace = (from, to) => {
  if (!html.includes(from)) throw new Error(`index.html has no ${from}`);
  html = html.replace(from, () => to);
};
replace('<link rel="stylesheet" href="page.css">', `<style>\n${read('page.css')}</style>`);
replace('<script src="zip.js"></script>', `<script>\n${inline(read('zip.js'))}</script>`);
replace('<script src="page.js"></script>',
  `<script type="text/js-worker" id="worker-source">\n${inline(worker)}</script>\n` +
  `<script>\n${inline(read('page.js'))}</script>`);
fs.writeFileSync(out, html);
