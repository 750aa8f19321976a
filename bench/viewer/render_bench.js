#!/usr/bin/env node
// Times the viewer on big reports, each built with the report command (the
// binary named by RUV_BINARY) and opened from disk in headless Chromium.
// The corpora (corpus.js): 20,000, 100,000 and 300,000 classes in 10
// modules of 4 packages, 3 methods a class, one class in twenty failing
// with an 8- to 17-line trace, a duration on every method; and one module
// of a million methods, 1,000 classes of 1,000 methods. Each comes with a
// history of 30 runs that differ a little, made by `ruv report -history`,
// and is timed with its history.jsonp and without it.
// Both layouts of the data scripts can be timed on the same per-class
// files: the default one and the one `ruv report -split` writes, each in a
// report directory of its own whose module directories are hard links to
// one written corpus.
// The steps, each from a page that has finished drawing: first view, from
// navigation to the first frame that shows the package list; drawing
// complete, when the element count has stayed the same over several
// frames; the renderer's used JavaScript heap after a garbage collection
// and the element count; a tab click (where the module has a tab); a
// package click; a class click; the failures view; n, n again and p; the
// status filter set to failed and back to all; the first method-name
// search (the search text typed at once, which makes the method names
// searchable); and a class search whose text every module holds. A step's figure is the time from its click, key
// or input to the next frame, the median of the runs.
// Usage: RUV_BINARY=build/release/ruv node bench/viewer/render_bench.js
//          [--runs N] [--only 20k|100k|300k|1m] [--layout default|split|both]
//          [--viewer DIR]... [--history-runs N]
// --layout both times the split layout beside the default one, and goes on
// with the default alone where the report command has no -split.
// --viewer copies index.html, viewer.js and viewer.css from DIR over the
// installed ones; given more than once, each is timed on the same data in
// turn, run by run, to compare versions of the viewer.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const h = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'helpers'));
const { corpora, build, report } = require(path.join(__dirname, 'corpus'));

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at === -1 ? fallback : process.argv[at + 1];
}
function options(name) {
  return process.argv.flatMap((arg, i) => (arg === name ? [process.argv[i + 1]] : []));
}
const runs = Number(option('--runs', 3));
const only = option('--only', '');
const layoutOption = option('--layout', 'default');
const viewerDirs = options('--viewer');
const historyRuns = Number(option('--history-runs', 30));
const viewerFiles = ['index.html', 'viewer.js', 'viewer.css'];

if (!['default', 'split', 'both'].includes(layoutOption)) {
  console.error(`render_bench: --layout must be default, split or both, not ${layoutOption}`);
  process.exit(2);
}
if (only !== '' && corpora[only] === undefined) {
  console.error(`render_bench: --only must be one of ${Object.keys(corpora).join(', ')}, not ${only}`);
  process.exit(2);
}

// Notes, in window.__shown, the first frame after the package list first
// received entries.
function watchFirstView() {
  const observer = new MutationObserver(() => {
    const list = document.getElementById('package-list');
    if (list !== null && list.firstChild !== null) {
      observer.disconnect();
      requestAnimationFrame(() => setTimeout(() => { window.__shown = performance.now(); }, 0));
    }
  });
  observer.observe(document, { childList: true, subtree: true });
}

// Milliseconds from navigation to the frame that window.__shown notes.
async function openTimed(page, url) {
  await page.addInitScript(watchFirstView);
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.__shown !== undefined, null, { timeout: 600000, polling: 100 });
  return page.evaluate(() => window.__shown);
}

// Waits until the page's element count has stayed the same over several
// frames, so drawing in chunks has ended; returns when that was, from
// navigation.
async function drawn(page) {
  return page.evaluate(() => new Promise((resolve) => {
    let last = -1;
    let still = 0;
    let when = performance.now();
    const check = () => {
      const n = document.getElementsByTagName('*').length;
      if (n !== last) {
        last = n;
        still = 0;
        when = performance.now();
      } else if (++still >= 5) {
        resolve(when);
        return;
      }
      requestAnimationFrame(() => setTimeout(check, 0));
    };
    check();
  }));
}

async function memory(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  const get = (name) => metrics.find((m) => m.name === name).value;
  return { heap: get('JSHeapUsedSize') / 1e6, nodes: get('Nodes') };
}

// Runs an action in the page and measures its synchronous part and the time
// to the next frame. The action is the source of a function body.
async function timeAction(page, action, arg) {
  return page.evaluate(({ body, value }) => new Promise((resolve) => {
    const run = new Function('value', body);
    const t0 = performance.now();
    run(value);
    const script = performance.now() - t0;
    requestAnimationFrame(() => setTimeout(() => {
      resolve({ script, frame: performance.now() - t0 });
    }, 0));
  }), { body: action, value: arg });
}

const click = 'const el = document.querySelector(value); if (el === null) throw new Error("no " + value); el.click();';
const key = 'document.dispatchEvent(new KeyboardEvent("keydown", { key: value, bubbles: true }));';
const type = 'const s = document.getElementById("search"); s.value = value; s.dispatchEvent(new Event("input", { bubbles: true }));';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// One pass over the steps on the report in dir; adds each figure to
// results under its step's name.
async function measure(browser, dir, c, results) {
  const add = (name, value) => { (results[name] ??= []).push(value); };
  const page = await h.newPage(browser);
  add('first view', { frame: await openTimed(page, h.fileUrl(dir)) });
  await page.waitForLoadState('load');
  add('drawing complete', { frame: await drawn(page) });
  add('memory', await memory(page));

  const step = async (name, action, arg) => {
    add(name, await timeAction(page, action, arg));
    await drawn(page);
  };
  // A report of one module may show no tab for it.
  const tab = `#tab-bar .tab[data-module="${c.module}"]`;
  if (await page.$(tab) !== null) await step('tab click', click, tab);
  await step('package click', click, `#package-list li[data-pkg="${c.pkg}"]`);
  await step('class click', click, `#class-list li[data-cls="${c.cls}"]`);
  await step('failures view', click, '#failures-button');
  await step('next failure (n)', key, 'n');
  await step('next failure again (n)', key, 'n');
  await step('previous failure (p)', key, 'p');
  await step('status filter: failed', click, '#status-filter button[data-status="failed"]');
  await step('status filter: all', click, '#status-filter button[data-status=""]');
  await step('first method-name search', type, c.methodSearch);
  await step('clear the search', type, '');
  await step('cross-module class search', type, c.classSearch);
  await step('clear the search again', type, '');
  if (page.scriptErrors.length > 0) throw new Error(page.scriptErrors.join('\n'));
  await page.close();
}

// The report directory of one layout: hard links to the corpus's module
// directories, reported with a copy of the earlier runs' history, so that
// every layout gets the same 30th run. Null where the report command has
// no such layout (it exits 2 on a flag it does not know).
function layoutDir(corpusDir, c, layout, historyFile) {
  const dir = h.tempDir(`bench-${layout}`);
  for (const module of Object.keys(c.modules)) {
    execFileSync('cp', ['-al', path.join(corpusDir, module), path.join(dir, module)]);
  }
  const args = layout === 'split' ? ['-split'] : [];
  if (historyFile !== null) {
    const copy = path.join(dir, 'history.json');
    fs.copyFileSync(historyFile, copy);
    args.push('-history', copy, '-label', `build ${historyRuns}`);
  }
  try {
    report(dir, args);
  } catch (err) {
    if (layout === 'split' && err.status === 2) {
      const why = String(err.stderr).trim().split('\n')[0];
      fs.rmSync(dir, { recursive: true, force: true });
      return { unavailable: why };
    }
    throw err;
  }
  return { dir };
}

// What is timed: each layout with and without its history, with each
// viewer; the history is set aside for the runs without it.
function variants(dirs) {
  const list = [];
  const viewers = viewerDirs.length === 0 ? [null] : viewerDirs;
  for (const [layout, dir] of Object.entries(dirs)) {
    for (const viewer of viewers) {
      const prefix = viewers.length > 1 ? `${path.basename(path.resolve(viewer))} ` : '';
      for (const history of [false, true]) {
        list.push({ name: `${prefix}${layout}${history ? '+hist' : ''}`, dir, viewer, history, results: {} });
      }
    }
  }
  return list;
}

function prepare(v) {
  if (v.viewer !== null) {
    for (const name of viewerFiles) fs.copyFileSync(path.join(v.viewer, name), path.join(v.dir, name));
  }
  const on = path.join(v.dir, 'history.jsonp');
  const off = path.join(v.dir, 'history.jsonp.aside');
  if (v.history && fs.existsSync(off)) fs.renameSync(off, on);
  if (!v.history && fs.existsSync(on)) fs.renameSync(on, off);
}

function print(list) {
  const width = Math.max(12, ...list.map((v) => v.name.length + 2));
  console.log('milliseconds to the next frame, medians of ' + runs + ' runs');
  console.log('step'.padEnd(28) + list.map((v) => v.name.padStart(width)).join(''));
  for (const name of Object.keys(list[0].results)) {
    const cells = list.map((v) => {
      const values = v.results[name];
      if (name === 'memory') return `${median(values.map((r) => r.heap)).toFixed(0)} MB`.padStart(width);
      return median(values.map((r) => r.frame)).toFixed(0).padStart(width);
    });
    console.log((name === 'memory' ? 'JS heap at first view' : name).padEnd(28) + cells.join(''));
  }
  console.log('elements at first view'.padEnd(28) +
    list.map((v) => String(median(v.results.memory.map((r) => r.nodes))).padStart(width)).join(''));
}

async function main() {
  const browser = await h.launchBrowser();
  const layouts = layoutOption === 'both' ? ['default', 'split'] : [layoutOption];
  for (const [id, c] of Object.entries(corpora)) {
    if (only !== '' && only !== id) continue;
    const t0 = Date.now();
    const corpusDir = h.tempDir(`bench-${id}`);
    const historyFile = build(corpusDir, c, historyRuns);
    const dirs = {};
    for (const layout of layouts) {
      const made = layoutDir(corpusDir, c, layout, historyFile);
      if (made.unavailable !== undefined) {
        if (layoutOption !== 'both') throw new Error(`the split layout is unavailable: ${made.unavailable}`);
        console.log(`the split layout is unavailable (${made.unavailable}); timing the default one alone`);
        continue;
      }
      dirs[layout] = made.dir;
    }
    console.log(`\n${c.title}: corpus, its history of ${historyRuns} runs and reports made in ${Date.now() - t0} ms`);
    const list = variants(dirs);
    for (let run = 0; run < runs; run++) {
      for (const v of list) {
        prepare(v);
        await measure(browser, v.dir, c, v.results);
      }
    }
    print(list);
    for (const dir of [corpusDir, ...Object.values(dirs)]) fs.rmSync(dir, { recursive: true, force: true });
  }
  await browser.close();
}

main().catch((err) => { console.error(err); process.exit(1); });
