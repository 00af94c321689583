// The page: takes the disc's files, has the worker run the core on them,
// and shows what comes back: every picture with a download link, the
// failures in the command line's words, the rebuild's changes and files.
/* global VeltharionZip */
'use strict';

(function () {
  const japanese = /^ja\b/i.test(navigator.language || '');

  const texts = {
    en: {
      loading: 'Loading…',
      ready: 'Ready: choose the disc.',
      failedToLoad: 'The page could not start its module: ',
      reading: 'Reading the disc…',
      done: (n, ms) => `${n} pictures from the disc (${(ms / 1000).toFixed(2)} s).`,
      nonePictures: 'No picture could be made.',
      summary: (n, failed) => `${n} pictures, ${failed} failed.`,
      download: 'Download',
      bytes: (n) => `${n.toLocaleString('en')} bytes`,
      alt: (name, w, h) => `${name}, ${w} × ${h} pixels`,
      discIs: (d) => `Opened: ${d.path === '.' ? 'the disc\'s files' : d.path} — ${d.description}.`,
      noEdited: 'Choose the edited pictures first.',
      listing: 'Working out what would change…',
      rebuilding: 'Rebuilding (fitting each screen to its stream takes a few seconds)…',
      rebuilt: (ms) => `Rebuilt (${(ms / 1000).toFixed(1)} s). Nothing has been changed on your disc: download the result below.`,
      listed: 'What would change:',
      failedRebuild: 'Nothing was rebuilt.',
      image: (n) => `The rebuilt image, ${n}`,
      cue: (n) => `Its cue sheet, ${n}`,
      patch: (n) => `The patch (VCDIFF), ${n}`,
      files: (n) => `The rebuilt folder's disc files as a ZIP, ${n}`,
      nothingChanged: 'Nothing changed: no file to download.',
      applyMissing: 'Choose the disc image and the patch first.',
      applying: 'Applying the patch…',
      patched: (name, n) => `The patched image, ${name}, ${n}`,
    },
    ja: {
      skip: '画像へ移動',
      intro: 'ゲームディスクの画像をブラウザーで取り出します。ディスクのデータはこのコンピューターから出ません。',
      discHeading: '1. ディスク',
      discLabel: 'ディスクイメージ（.iso、raw の .bin、または .cue と .bin）か、ディスクのファイルを選んで下さい:',
      folderLabel: '…またはディスクのファイルのフォルダー:',
      dropHint: 'このページにドロップすることもできます。',
      formatLegend: '画像の保存形式',
      keepGoing: '見つからない・壊れたファイルがあっても続ける',
      resultsHeading: '2. 画像',
      saveAll: 'すべてを 1 つの ZIP で保存',
      rebuildHeading: '3. 編集した画像を戻す',
      rebuildIntro: 'スタッフロールの画面やタイトルを画像エディターで編集し、名前と大きさを変えずにここで指定して下さい（画像の上にドロップしても構いません）。結果をダウンロードするまで何も変わりません。',
      editedLabel: '編集した画像（BMP または PNG）:',
      listChanges: '変わる箇所を表示',
      makeRebuild: 'ディスクを作り直す',
      nearest: 'タイトルのパレットにない色は最も近いパレットの色にする',
      applyHeading: 'パッチを当てる',
      applyIntro: '翻訳を VCDIFF パッチで受け取った場合は、ディスクイメージとパッチを指定して下さい。',
      applyImage: 'ディスクイメージ:',
      applyPatch: 'パッチ（.vcdiff、.xdelta）:',
      applyRun: 'パッチを当てる',
      footer: 'オフラインで動きます。読み込むのはこのページとそのモジュールだけです。',
      loading: '読み込み中…',
      ready: '準備ができました。ディスクを選んで下さい。',
      failedToLoad: 'モジュールを開始できませんでした: ',
      reading: 'ディスクを読んでいます…',
      done: (n, ms) => `ディスクから ${n} 枚の画像を取り出しました（${(ms / 1000).toFixed(2)} 秒）。`,
      nonePictures: '画像を作れませんでした。',
      summary: (n, failed) => `${n} 枚、失敗 ${failed} 件。`,
      download: 'ダウンロード',
      bytes: (n) => `${n.toLocaleString('ja')} バイト`,
      alt: (name, w, h) => `${name}、${w} × ${h} ピクセル`,
      discIs: (d) => `開いたもの: ${d.path === '.' ? 'ディスクのファイル' : d.path}（${d.description}）。`,
      noEdited: '先に編集した画像を選んで下さい。',
      listing: '変わる箇所を調べています…',
      rebuilding: '作り直しています（画面ごとに数秒かかります）…',
      rebuilt: (ms) => `作り直しました（${(ms / 1000).toFixed(1)} 秒）。ディスクは変わっていません。結果を下からダウンロードして下さい。`,
      listed: '変わる箇所:',
      failedRebuild: '何も作り直していません。',
      image: (n) => `作り直したイメージ ${n}`,
      cue: (n) => `その cue シート ${n}`,
      patch: (n) => `パッチ（VCDIFF）${n}`,
      files: (n) => `再構築したフォルダーのディスクのファイル（ZIP）${n}`,
      nothingChanged: '何も変わりませんでした。ダウンロードするファイルはありません。',
      applyMissing: '先にディスクイメージとパッチを選んで下さい。',
      applying: 'パッチを当てています…',
      patched: (name, n) => `パッチを当てたイメージ ${name}（${n}）`,
    },
  };
  const t = Object.assign({}, texts.en, japanese ? texts.ja : {});

  const $ = (id) => document.getElementById(id);
  if (japanese) {
    document.documentElement.lang = 'ja';
    for (const el of document.querySelectorAll('[data-text]')) {
      const text = texts.ja[el.dataset.text];
      if (typeof text === 'string') el.textContent = text;
    }
  }

  // The worker: from worker.js beside the page, or, in the single-file page,
  // from the source it carries.
  function startWorker() {
    const inline = document.getElementById('worker-source');
    if (inline) {
      const url = URL.createObjectURL(new Blob([inline.textContent], { type: 'text/javascript' }));
      return new Worker(url);
    }
    return new Worker('worker.js');
  }

  const worker = startWorker();
  let nextId = 1;
  const waiting = new Map();
  let ready;
  const whenReady = new Promise((resolve, reject) => { ready = { resolve, reject }; });
  worker.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'ready') ready.resolve();
    else if (m.type === 'failed') ready.reject(new Error(m.error));
    else if (m.type === 'done' && waiting.has(m.id)) {
      waiting.get(m.id)(m.result);
      waiting.delete(m.id);
    }
  };
  worker.onerror = (e) => ready.reject(new Error(e.message || 'worker error'));

  async function ask(job) {
    await whenReady;
    const id = nextId;
    nextId += 1;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      worker.postMessage(Object.assign({ id }, job));
    });
  }

  const state = { disc: [], folder: '', edited: [], urls: [], rebuildUrls: [], pictures: [] };
  const status = $('status');
  status.textContent = t.loading;
  whenReady.then(() => { status.textContent = t.ready; document.body.dataset.ready = 'yes'; },
    (e) => { status.textContent = t.failedToLoad + e.message; });

  function format() {
    return document.querySelector('input[name="format"]:checked').value;
  }

  function listOf(lines, className) {
    const ul = document.createElement('ul');
    if (className) ul.className = className;
    for (const line of lines) {
      const li = document.createElement('li');
      li.textContent = line;
      ul.appendChild(li);
    }
    return ul;
  }

  function revoke(urls) {
    for (const u of urls.splice(0)) URL.revokeObjectURL(u);
  }

  function link(blob, name, label, urls) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    urls.push(a.href);
    a.download = name;
    a.textContent = label;
    return a;
  }

  function mimeOf(name) {
    return /\.png$/i.test(name) ? 'image/png' : 'image/bmp';
  }

  function showPictures(result) {
    revoke(state.urls);
    const gallery = $('gallery');
    gallery.replaceChildren();
    state.pictures = result.pictures;
    for (const p of result.pictures) {
      const blob = new Blob([p.bytes], { type: mimeOf(p.name) });
      const li = document.createElement('li');
      const figure = document.createElement('figure');
      const img = document.createElement('img');
      img.src = URL.createObjectURL(blob);
      state.urls.push(img.src);
      img.alt = t.alt(p.name, p.width, p.height);
      img.width = p.width;
      img.height = p.height;
      img.loading = 'lazy';
      const caption = document.createElement('figcaption');
      const name = document.createElement('strong');
      name.textContent = p.name;
      caption.append(name, ` — ${p.width} × ${p.height}, ${p.bpp} bpp, ${t.bytes(p.bytes.length)} `);
      const a = document.createElement('a');
      a.href = img.src;
      a.download = p.name;
      a.textContent = t.download;
      a.setAttribute('aria-label', `${t.download} ${p.name}`);
      caption.appendChild(a);
      figure.append(img, caption);
      li.appendChild(figure);
      gallery.appendChild(li);
    }
    const all = $('save-all');
    if (result.pictures.length > 0) {
      const zip = VeltharionZip.zipStored(result.pictures.map((p) => ({ name: p.name, bytes: p.bytes })));
      all.href = URL.createObjectURL(zip);
      state.urls.push(all.href);
      all.hidden = false;
    } else {
      all.hidden = true;
    }
  }

  async function extract() {
    if (state.disc.length === 0) return;
    status.textContent = t.reading;
    $('problems').replaceChildren();
    document.body.dataset.busy = 'yes';
    const result = await ask({
      type: 'extract', disc: state.disc, folder: state.folder, format: format(),
      japanese, keepGoing: $('keep-going').checked,
    });
    delete document.body.dataset.busy;
    const problems = result.refusals.concat(result.errors);
    if (problems.length > 0) $('problems').appendChild(listOf(problems, 'problems'));
    showPictures(result);
    status.textContent = (result.disc ? t.discIs(result.disc) + ' ' : '') +
      (result.pictures.length > 0 ? t.done(result.pictures.length, result.milliseconds) : t.nonePictures);
    $('summary').textContent = t.summary(result.pictures.length, problems.length);
    const results = $('results');
    results.hidden = result.pictures.length === 0;
    $('rebuild').hidden = result.pictures.length === 0;
    // For scripts and the benchmarks: the worker's time and the module's memory.
    document.body.dataset.milliseconds = String(result.milliseconds);
    document.body.dataset.memory = String(result.memory);
    document.body.dataset.extracted = String(nextId);
    if (!results.hidden) results.focus();
  }

  // Files from an input or a drop: a folder's files by their names, the
  // folder named as the command line would name it.
  function takeDisc(files, folderName) {
    const list = Array.from(files);
    const top = list.filter((f) => (f.webkitRelativePath || '').split('/').length <= 2);
    const rel = top.length > 0 ? top[0].webkitRelativePath || '' : '';
    state.folder = folderName || (rel.includes('/') ? rel.split('/')[0] : '');
    state.disc = top;
    extract();
  }

  $('disc').addEventListener('change', (e) => takeDisc(e.target.files));
  $('disc-folder').addEventListener('change', (e) => takeDisc(e.target.files));
  for (const r of document.querySelectorAll('input[name="format"]')) r.addEventListener('change', extract);
  $('keep-going').addEventListener('change', extract);

  // The files of a dropped folder (its top level: the disc's root), with
  // the folder's name; null when no folder was dropped.
  async function droppedFolder(items) {
    const entries = Array.from(items || []).map((i) => (i.webkitGetAsEntry ? i.webkitGetAsEntry() : null));
    const folder = entries.find((e) => e && e.isDirectory);
    if (!folder) return null;
    const reader = folder.createReader();
    const all = [];
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      all.push(...batch);
    }
    const files = await Promise.all(all.filter((e) => e.isFile)
      .map((e) => new Promise((resolve, reject) => e.file(resolve, reject))));
    return { name: folder.name, files };
  }

  // Drops: onto the disc's area, a disc; onto the pictures, edited pictures.
  function dropZone(el, take) {
    el.addEventListener('dragover', (e) => { e.preventDefault(); el.classList.add('over'); });
    el.addEventListener('dragleave', () => el.classList.remove('over'));
    el.addEventListener('drop', (e) => {
      e.preventDefault();
      el.classList.remove('over');
      if (!e.dataTransfer) return;
      const files = e.dataTransfer.files;
      droppedFolder(e.dataTransfer.items).then((folder) => {
        if (folder) take(folder.files, folder.name);
        else if (files.length > 0) take(files);
      }, () => { if (files.length > 0) take(files); });
    });
  }
  dropZone(document.body, takeDisc);
  dropZone($('results'), (files) => { state.edited = Array.from(files); rebuild(true); });
  $('results').addEventListener('drop', (e) => e.stopPropagation());

  $('edited').addEventListener('change', (e) => { state.edited = Array.from(e.target.files); });

  // The rebuilt image: the input file's slices around the rewritten sectors,
  // so that a large image is never copied into memory.
  function rebuiltImage(file, sectors) {
    const parts = [];
    let at = 0;
    for (const s of sectors.slice().sort((a, b) => a.offset - b.offset)) {
      if (s.offset > at) parts.push(file.slice(at, s.offset));
      parts.push(s.bytes);
      at = s.offset + s.bytes.length;
    }
    parts.push(file.slice(at));
    return new Blob(parts, { type: 'application/octet-stream' });
  }

  function size(n) {
    return t.bytes(n);
  }

  async function rebuild(list) {
    const out = $('rebuild-status');
    const downloads = $('rebuild-downloads');
    const changes = $('changes');
    if (state.edited.length === 0) {
      out.textContent = t.noEdited;
      return;
    }
    delete document.body.dataset.rebuilt;
    revoke(state.rebuildUrls);
    downloads.replaceChildren();
    changes.hidden = true;
    out.textContent = list ? t.listing : t.rebuilding;
    document.body.dataset.busy = 'yes';
    const result = await ask({
      type: 'rebuild', disc: state.disc, folder: state.folder, edited: state.edited, list, japanese,
      nearest: $('nearest').checked,
    });
    delete document.body.dataset.busy;
    out.replaceChildren();
    if (result.notes.length > 0) out.append(listOf(result.notes));
    if (result.status !== 0) {
      out.append(listOf(result.refusals.concat(result.errors), 'problems'));
      out.append(t.failedRebuild);
      document.body.dataset.rebuilt = 'failed';
      return;
    }
    changes.textContent = `${t.listed}\n${result.changes.join('\n')}`;
    changes.hidden = false;
    if (list) {
      out.append(t.listed);
      document.body.dataset.rebuilt = 'listed';
      return;
    }
    out.append(t.rebuilt(result.milliseconds));
    const add = (a) => { const li = document.createElement('li'); li.appendChild(a); downloads.appendChild(li); };
    const sectors = result.outputs.filter((o) => o.kind === 'sector');
    const files = result.outputs.filter((o) => o.kind === 'file');
    const patch = result.outputs.find((o) => o.kind === 'patch');
    const cue = result.outputs.find((o) => o.kind === 'cue');
    if (files.length > 0) {
      const zip = VeltharionZip.zipStored(files.map((f) => ({ name: f.name, bytes: f.bytes })));
      add(link(zip, 'rebuilt-files.zip', t.files(size(zip.size)), state.rebuildUrls));
    }
    if (sectors.length > 0) {
      const source = state.disc.find((f) => f.name === sectors[0].name);
      const name = sectors[0].name.replace(/(\.[^.]*)?$/, (ext) => `-rebuilt${ext}`);
      const image = rebuiltImage(source, sectors);
      const a = link(image, name, t.image(size(image.size)), state.rebuildUrls);
      a.id = 'rebuilt-image';
      add(a);
      if (cue) add(link(new Blob([cue.bytes], { type: 'text/plain' }), cue.name, t.cue(size(cue.bytes.length)), state.rebuildUrls));
      if (patch) {
        const p = link(new Blob([patch.bytes]), patch.name, t.patch(size(patch.bytes.length)), state.rebuildUrls);
        p.id = 'rebuilt-patch';
        add(p);
      }
    }
    if (files.length === 0 && sectors.length === 0) out.append(' ', t.nothingChanged);
    document.body.dataset.rebuilt = 'done';
  }

  $('list-changes').addEventListener('click', () => rebuild(true));
  $('make-rebuild').addEventListener('click', () => rebuild(false));

  $('apply-run').addEventListener('click', async () => {
    const out = $('apply-status');
    const downloads = $('apply-downloads');
    const image = $('apply-image').files[0];
    const patch = $('apply-patch').files[0];
    if (!image || !patch) {
      out.textContent = t.applyMissing;
      return;
    }
    delete document.body.dataset.applied;
    downloads.replaceChildren();
    out.textContent = t.applying;
    const result = await ask({ type: 'apply', image, patch, japanese });
    out.replaceChildren();
    if (result.status !== 0 || !result.patched) {
      out.append(listOf(result.refusals.concat(result.errors), 'problems'));
      document.body.dataset.applied = 'failed';
      return;
    }
    out.textContent = result.changes.join(' ');
    const li = document.createElement('li');
    const a = link(result.patched.blob, result.patched.name,
      t.patched(result.patched.name, size(result.patched.blob.size)), state.rebuildUrls);
    a.id = 'patched-image';
    li.appendChild(a);
    downloads.appendChild(li);
    document.body.dataset.applied = 'done';
  });
})();
