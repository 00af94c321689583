// The page's module under node against the native program on the sample
// disc: the pictures byte for byte from the folder's files, the ISO, the raw
// image alone and through its cue sheet, as BMP and PNG; the failures in the
// same words; the rebuild and its patch as --rebuild --out and --patch
// write them.
//   node module_test.js BUILD_DIR HOST_DIR WORK_DIR
'use strict';

const fs = require('fs');
const { spawnSync } = require('child_process');
const path = require('path');
const { check, finish, equalBytes, equal } = require('./harness');
const { makeSample, native, hostFile, folderFiles, paintBmp } = require('./sample');

const [build, host, work] = process.argv.slice(2).map((p) => path.resolve(p));
const { loadCore } = require(path.join(build, 'core.js'));
const createVeltharion = require(path.join(build, 'veltharion.js'));

function readFolder(dir) {
  const out = {};
  for (const n of fs.readdirSync(dir).sort()) out[n] = fs.readFileSync(path.join(dir, n));
  return out;
}

// The page's pictures against the files the native program wrote.
function samePictures(result, dir, what) {
  const expected = readFolder(dir);
  equal(result.pictures.map((p) => p.name).sort(), Object.keys(expected), `${what}: names`);
  for (const p of result.pictures) equalBytes(p.bytes, expected[p.name], `${what}: ${p.name}`);
}

// The error lines of the native program's standard error, without its summary.
function errorLines(stderr) {
  return stderr.split('\n').filter((l) => l !== '' && !/pictures written/.test(l) && !/枚を書き込み/.test(l));
}

// The image file with the page's rewritten sectors put in.
function patched(file, outputs) {
  const bytes = Buffer.from(fs.readFileSync(file));
  for (const o of outputs.filter((x) => x.kind === 'sector')) Buffer.from(o.bytes).copy(bytes, o.offset);
  return bytes;
}

(async () => {
  const core = await loadCore(createVeltharion,
    { wasmBinary: fs.readFileSync(path.join(build, 'veltharion.wasm')) });
  fs.mkdirSync(work, { recursive: true });
  process.chdir(work);
  const s = makeSample(host, path.join(work, 'sample'));
  const discs = {
    folder: { files: folderFiles(s.folder), native: s.folder },
    iso: { files: [hostFile(s.iso)], native: s.iso },
    bin: { files: [hostFile(s.bin)], native: s.bin },
    cue: { files: [hostFile(s.cue), hostFile(s.bin)], native: s.cue },
  };

  for (const [kind, disc] of Object.entries(discs)) {
    for (const format of ['bmp', 'png']) {
      await check(`${kind} as ${format}: every picture as the native program writes it`, () => {
        const out = path.join(work, `native-${kind}-${format}`);
        fs.rmSync(out, { recursive: true, force: true });
        const r = native(host, ['--disc', disc.native, '-o', out, '--format', format, '-q']);
        equal(r.status, 0, 'native status');
        core.setFiles(0, disc.files);
        const page = core.extract({ format });
        equal(page.status, 0, 'page status');
        equal(page.errors.concat(page.refusals), [], 'page errors');
        equal(page.pictures.length, 14, 'pictures');
        samePictures(page, out, kind);
      });
    }
  }

  await check('what was opened is told as --json tells it', () => {
    core.setFiles(0, discs.cue.files);
    const page = core.extract();
    const r = native(host, ['--disc', s.cue, '-o', path.join(work, 'json'), '--json']);
    const report = JSON.parse(r.stdout);
    equal(page.disc.token, report.disc_kind, 'token');
    equal(page.disc.description, report.disc_description, 'description');
  });

  // A folder without STAFFC.PRG: the same error lines, in English and Japanese.
  const broken = path.join(work, 'broken');
  fs.rmSync(broken, { recursive: true, force: true });
  fs.cpSync(s.folder, broken, { recursive: true });
  fs.rmSync(path.join(broken, 'STAFFC.PRG'));
  for (const [language, japanese] of [['en', false], ['ja', true]]) {
    await check(`a missing file: the command line's words (${language}) and the other pictures`, () => {
      const out = path.join(work, `broken-${language}`);
      fs.rmSync(out, { recursive: true, force: true });
      const r = native(host, ['broken', '-o', out, '--keep-going', '--language', language,
        '--encoding', 'utf-8'], {});
      core.setFiles(0, folderFiles(broken), 'broken');
      const page = core.extract({ japanese });
      equal(page.status, 1, 'page status');
      equal(r.status, 1, 'native status');
      equal(page.errors, errorLines(r.stderr).map((l) => l.replace(broken, 'broken')), 'lines');
      samePictures(page, out, 'broken');
    });
  }

  const refusals = [
    ['a TOC file', 'disc.toc', 'CD_ROM\n\nTRACK MODE1\nDATAFILE "disc.bin"\n'],
    ['a cue sheet whose image is not there', 'lost.cue', 'FILE "lost.bin" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n'],
    ['a file that is no image', 'notes.txt', 'nothing here\n'],
  ];
  for (const [what, name, text] of refusals) {
    await check(`${what}: refused in the command line's words`, () => {
      const p = path.join(work, name);
      fs.writeFileSync(p, text);
      const r = native(host, ['--disc', name, '-o', path.join(work, 'none')], {});
      core.setFiles(0, [hostFile(p)]);
      const page = core.extract();
      equal(page.refusals, errorLines(r.stderr), 'lines');
      equal(page.pictures.length, 0, 'pictures');
    });
  }
  const nodisc = path.join(work, 'nodisc');
  fs.rmSync(nodisc, { recursive: true, force: true });
  fs.mkdirSync(nodisc);
  fs.writeFileSync(path.join(nodisc, 'notes.txt'), 'nothing here\n');
  fs.writeFileSync(path.join(nodisc, 'more.txt'), 'nor here\n');
  for (const [language, japanese] of [['en', false], ['ja', true]]) {
    await check(`files none of which is a disc file: the command line's refusal (${language})`, () => {
      const r = native(host, ['--disc', 'nodisc', '-o', path.join(work, 'none'), '--language', language,
        '--encoding', 'utf-8']);
      core.setFiles(0, folderFiles(nodisc), 'nodisc');
      const page = core.extract({ japanese });
      equal(page.refusals, errorLines(r.stderr), 'lines');
    });
  }

  // The rebuild: two edited screens.
  const edited = path.join(work, 'edited');
  fs.rmSync(edited, { recursive: true, force: true });
  fs.mkdirSync(edited);
  const bmps = path.join(work, 'native-folder-bmp');
  fs.writeFileSync(path.join(edited, 'STAFFA_D1.BMP'),
    paintBmp(fs.readFileSync(path.join(bmps, 'STAFFA_D1.BMP')), 40, 40, 64, 32, [0, 0, 248]));
  fs.writeFileSync(path.join(edited, 'STAFFB_R1.BMP'),
    paintBmp(fs.readFileSync(path.join(bmps, 'STAFFB_R1.BMP')), 100, 120, 48, 48, [248, 248, 0]));
  const editedFiles = folderFiles(edited);

  for (const kind of ['iso', 'bin', 'cue', 'folder']) {
    const disc = discs[kind];
    await check(`rebuild of the ${kind}: --list's lines`, () => {
      const r = native(host, ['--rebuild', edited, '--disc', disc.native, '--list']);
      equal(r.status, 0, 'native status');
      core.setFiles(0, disc.files);
      core.setFiles(1, editedFiles);
      const page = core.rebuild({ list: true });
      equal(page.status, 0, 'page status');
      equal(page.changes, r.stdout.trim().split('\n').map((l) => l.split(edited + '/').join('')), 'lines');
    });
  }

  for (const kind of ['iso', 'bin', 'cue']) {
    const disc = discs[kind];
    await check(`rebuild of the ${kind}: the image and the patch byte for byte`, () => {
      const out = path.join(work, `rebuilt-${kind}`);
      fs.rmSync(out, { recursive: true, force: true });
      fs.mkdirSync(out);
      const ext = kind === 'iso' ? '.iso' : '.bin';
      const image = path.join(out, `sample-rebuilt${ext}`);
      const r1 = native(host, ['--rebuild', edited, '--disc', disc.native, '--out', image]);
      const r2 = native(host, ['--rebuild', edited, '--disc', disc.native, '--patch', path.join(out, 'fix.vcdiff')]);
      equal([r1.status, r2.status], [0, 0], 'native statuses');
      core.setFiles(0, disc.files);
      core.setFiles(1, editedFiles);
      const page = core.rebuild();
      equal(page.status, 0, 'page status');
      const sectors = page.outputs.filter((o) => o.kind === 'sector');
      if (sectors.length === 0) throw new Error('no sector rewritten');
      const source = kind === 'iso' ? s.iso : s.bin;
      equalBytes(patched(source, page.outputs), fs.readFileSync(image), 'image');
      const patch = page.outputs.find((o) => o.kind === 'patch');
      equalBytes(patch.bytes, fs.readFileSync(path.join(out, 'fix.vcdiff')), 'patch');
      const cue = page.outputs.find((o) => o.kind === 'cue');
      if (kind === 'cue') {
        equal(cue.name, 'sample-rebuilt.cue', 'cue name');
        equalBytes(cue.bytes, fs.readFileSync(path.join(out, 'sample-rebuilt.cue')), 'cue sheet');
      } else if (cue !== undefined) {
        throw new Error('a cue sheet for an image given without one');
      }
    });
  }

  await check('rebuild of the folder: the changed files as --out writes them', () => {
    const out = path.join(work, 'rebuilt-folder');
    fs.rmSync(out, { recursive: true, force: true });
    const r = native(host, ['--rebuild', edited, '--disc', s.folder, '--out', out]);
    equal(r.status, 0, 'native status');
    core.setFiles(0, discs.folder.files);
    core.setFiles(1, editedFiles);
    const page = core.rebuild();
    const files = page.outputs.filter((o) => o.kind === 'file');
    const expected = readFolder(out);
    equal(files.map((f) => f.name).sort(), Object.keys(expected), 'names');
    for (const f of files) equalBytes(f.bytes, expected[f.name], f.name);
  });

  const bad = path.join(work, 'bad');
  fs.rmSync(bad, { recursive: true, force: true });
  fs.mkdirSync(bad);
  fs.writeFileSync(path.join(bad, 'STAFFA_D1.BMP'), fs.readFileSync(path.join(work, 'native-folder-bmp', 'TITLE.BMP')));
  for (const [language, japanese] of [['en', false], ['ja', true]]) {
    await check(`rebuild refusals (${language}): a picture of the wrong size, the same words, nothing handed out`, () => {
      const r = native(host, ['--rebuild', bad, '--disc', s.iso, '--list', '--language', language,
        '--encoding', 'utf-8']);
      equal(r.status, 1, 'native status');
      core.setFiles(0, discs.iso.files);
      core.setFiles(1, folderFiles(bad));
      const page = core.rebuild({ japanese });
      equal(page.status, 1, 'page status');
      equal(page.outputs, [], 'outputs');
      equal(page.refusals, errorLines(r.stderr).map((l) => l.split(bad + '/').join('')), 'lines');
    });
  }

  await check('files that are no picture of the disc: passed over in the notes --rebuild gives', () => {
    const mixed = path.join(work, 'mixed');
    fs.rmSync(mixed, { recursive: true, force: true });
    fs.cpSync(edited, mixed, { recursive: true });
    fs.writeFileSync(path.join(mixed, 'readme.txt'), 'notes\n');
    fs.copyFileSync(path.join(work, 'native-folder-bmp', 'STAFFA_D2.BMP'), path.join(mixed, 'STAFFA_D2.jpg'));
    const r = native(host, ['--rebuild', 'mixed', '--disc', s.iso, '--list'], {}, work);
    core.setFiles(0, discs.iso.files);
    core.setFiles(1, folderFiles(mixed));
    const page = core.rebuild({ list: true });
    equal(page.status, 0, 'status');
    equal(page.notes, errorLines(r.stderr).map((l) => l.split('mixed/').join('')), 'notes');
    if (page.notes.length !== 2) throw new Error(page.notes.join('\n'));
  });

  await check('an unchanged picture: nothing would change, as --list says', () => {
    const same = path.join(work, 'same');
    fs.rmSync(same, { recursive: true, force: true });
    fs.mkdirSync(same);
    fs.copyFileSync(path.join(work, 'native-folder-bmp', 'STAFFB_R1.BMP'), path.join(same, 'STAFFB_R1.BMP'));
    const r = native(host, ['--rebuild', same, '--disc', s.iso, '--list']);
    core.setFiles(0, discs.iso.files);
    core.setFiles(1, folderFiles(same));
    const page = core.rebuild({ list: true });
    equal(page.changes, r.stdout.trim().split('\n'), 'lines');
  });

  // Applying patches, against --apply: the tool's own, and xdelta3's with
  // and without its checksums; what is not taken is refused in its words.
  // The native program runs beside copies, so that both name the same files.
  const rebuiltBin = path.join(work, 'rebuilt-bin', 'sample-rebuilt.bin');
  const patches = path.join(work, 'patches');
  fs.rmSync(patches, { recursive: true, force: true });
  fs.mkdirSync(patches);
  fs.copyFileSync(s.bin, path.join(patches, 'sample.bin'));
  fs.copyFileSync(s.cue, path.join(patches, 'sample.cue'));
  fs.copyFileSync(s.iso, path.join(patches, 'sample.iso'));
  fs.copyFileSync(path.join(work, 'rebuilt-bin', 'fix.vcdiff'), path.join(patches, 'fix.vcdiff'));
  const xdelta = (args, out) => spawnSync('xdelta3',
    [...args, '-f', '-s', s.bin, rebuiltBin, path.join(patches, out)]);
  xdelta(['-e', '-S', 'none'], 'checked.xd3');
  xdelta(['-e', '-S', 'none', '-n'], 'unchecked.xd3');
  xdelta(['-e', '-S', 'djw', '-9'], 'compressed.xd3');
  const applyBoth = (image, patch, japanese) => {
    const out = path.join(patches, image.replace(/(\.[^.]*)$/, '-patched$1'));
    fs.rmSync(out, { force: true });
    const r = native(host, ['--apply', patch, '--disc', image, '-o', path.basename(out),
      '--language', japanese ? 'ja' : 'en', '--encoding', 'utf-8'], {}, patches);
    core.setFiles(0, [hostFile(path.join(patches, image))]);
    core.setFiles(1, [hostFile(path.join(patches, patch))]);
    return { r, out, page: core.apply({ japanese }) };
  };
  for (const patch of ['fix.vcdiff', 'checked.xd3', 'unchecked.xd3']) {
    await check(`apply ${patch}: the image and the line --apply gives`, async () => {
      const { r, out, page } = applyBoth('sample.bin', patch, false);
      equal([r.status, page.status, page.refusals], [0, 0, []], 'statuses');
      equal(page.patched.name, 'sample-patched.bin', 'name');
      equalBytes(new Uint8Array(await page.patched.blob.arrayBuffer()), fs.readFileSync(out), 'image');
      equalBytes(fs.readFileSync(out), fs.readFileSync(rebuiltBin), 'the rebuilt image');
      equal(page.changes, [r.stdout.trim()], 'line');
    });
  }
  const refused = [['compressed.xd3', 'sample.bin'], ['fix.vcdiff', 'sample.iso'], ['fix.vcdiff', 'sample.cue']];
  for (const [patch, image] of refused) {
    for (const japanese of [false, true]) {
      await check(`apply ${patch} to ${image} (${japanese ? 'ja' : 'en'}): refused as --apply refuses it`, () => {
        const { r, page } = applyBoth(image, patch, japanese);
        equal([r.status, page.status, page.patched], [1, 1, null], 'statuses');
        equal(page.refusals, errorLines(r.stderr), 'lines');
      });
    }
  }

  await check('a disc image is read in few large reads', () => {
    core.setFiles(0, discs.bin.files);
    const before = core.cache.reads;
    core.extract();
    const reads = core.cache.reads - before;
    if (reads > 8) throw new Error(`${reads} reads`);
  });

  finish();
})().catch((e) => {
  console.error(e);
  process.exitCode = 1;
});
