#!/usr/bin/env node
// Times the viewer on big reports, each built with the report command (the
// binary named by RUV_BINARY) and opened from disk in headless Chromium:
//   - 20,001 classes in one package of one module, one class with 2,000
//     methods among them;
//   - 100,000 classes in 10 modules of 4 packages each (5,000, 3,000, 1,500
//     and 500 classes).
// Beside the viewer, the same run opens a reference page that runs the same
// data scripts with callbacks that only keep their data: what loading costs
// before the viewer does anything. First view is from navigation to the
// first frame that shows the package list; the reference's time is from
// navigation to the first frame after every data script has run. Ratios are
// against the reference.
// The first view of the 100,000 classes holds the run's overview; the last
// step draws it for both.
// With a viewer that groups failures by cause, the failures view grouped
// so from its hash, its largest group opened and n in that order follow
// the failures view.
// Steps after it print the script time of the click, key or hash change and
// the time until the next frame, as medians of several runs; every step
// starts once the page has finished drawing. Memory is the renderer's used
// JavaScript heap after a garbage collection, and the element count.
// Usage: RUV_BINARY=build/release/ruv node bench/viewer/render_bench.js
//          [--runs N] [--only 20k|100k] [--viewer DIR]
// --viewer copies index.html, viewer.js and viewer.css from DIR over the
// installed ones, to time another version of the viewer on the same data.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const h = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'helpers'));

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at === -1 ? fallback : process.argv[at + 1];
}
const runs = Number(option('--runs', 3));
const only = option('--only', '');
const viewerDir = option('--viewer', '');
const bigMethods = 2000;

function classRecord(pkg, i) {
  const name = `Class${String(i).padStart(5, '0')}Tests`;
  return h.perClass(pkg, name, `Class ${i}`, [
    h.method('passes', true, { durationMs: i % 997, labels: [{ type: 'GIVEN', text: 'a state' }, { type: 'THEN', text: 'it holds' }] }),
    h.method('fails', i % 7 === 0 ? false : true, i % 7 === 0 ?
      { durationMs: 12, exceptionText: 'expected 1, got 2\n  at line 3' } : { durationMs: 3 }),
    h.method('skips'),
  ], { setupData: { seed: String(i) } });
}

const corpora = {
  '20k': {
    title: '20,001 classes, 1 module, 1 package',
    modules() {
      const list = Array.from({ length: 20000 }, (_, i) => classRecord('big.pkg', i));
      list.push(h.perClass('big.pkg', 'ZBigTests', 'Big', Array.from({ length: bigMethods }, (_, i) =>
        h.method(`m${i}`, i % 5 !== 0, {
          exceptionText: i % 5 === 0 ? `failure ${i}` : '',
          labels: [{ type: 'GIVEN', text: `input ${i}` }, { type: 'WHEN', text: 'run' }, { type: 'THEN', text: 'ok' }],
        }))));
      return { python: list };
    },
    module: 'python-tests',
    pkg: 'big.pkg',
    cls: 'Class10000Tests',
    other: 'Class00001Tests',
    big: 'ZBigTests',
    search: 'class 1234',
  },
  '100k': {
    title: '100,000 classes, 10 modules of 4 packages',
    modules() {
      const sizes = [5000, 3000, 1500, 500];
      const modules = {};
      for (let m = 0; m < 10; m++) {
        const list = [];
        sizes.forEach((size, p) => {
          for (let i = 0; i < size; i++) list.push(classRecord(`mod${m}.pkg${p}`, list.length));
        });
        modules[`mod${m}`] = list;
      }
      return modules;
    },
    module: 'mod3',
    pkg: 'mod3.pkg0',
    cls: 'Class02500Tests',
    other: 'Class00001Tests',
    big: null,
    search: 'class 1234',
  },
};

// A page beside index.html that runs the same data scripts in the same way
// with callbacks that keep their data and do nothing else.
const referencePage = `<!DOCTYPE html>
<html><head><meta charset="UTF-8"></head><body>
<script>
var kept = { modules: {} };
var waiting = 1;
function ran() {
  if (--waiting === 0) {
    requestAnimationFrame(function () {
      setTimeout(function () { window.__shown = performance.now(); }, 0);
    });
  }
}
function ruvCallback(data) { kept.combined = data; ran(); }
function ruvModulesList(names) {
  waiting += names.length;
  names.forEach(function (name) {
    var script = document.createElement('script');
    script.src = 'data.' + encodeURIComponent(name) + '.jsonp';
    document.body.appendChild(script);
  });
}
function ruvAddModule(name, data) { kept.modules[name] = data; ran(); }
</script>
<script src="modules.jsonp"></script>
<script src="data.jsonp"></script>
</body></html>
`;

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
const setHash = 'location.hash = value; window.dispatchEvent(new HashChangeEvent("hashchange"));';
const type = 'const s = document.getElementById("search"); s.value = value; s.dispatchEvent(new Event("input", { bubbles: true }));';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function measure(browser, dir, c, results) {
  const add = (name, value) => { (results[name] ??= []).push(value); };
  const ref = await h.newPage(browser);
  add('reference: data scripts alone', { frame: await openTimed(ref, h.fileUrl(dir).replace('index.html', 'reference.html')) });
  await ref.waitForLoadState('load');
  add('reference memory', await memory(ref));
  await ref.close();

  const page = await h.newPage(browser);
  add('first view', { frame: await openTimed(page, h.fileUrl(dir)) });
  await page.waitForLoadState('load');
  add('drawing complete', { frame: await drawn(page) });
  add('viewer memory', await memory(page));
  const hasToolbar = await page.$('#search') !== null;

  const step = async (name, action, arg) => {
    add(name, await timeAction(page, action, arg));
    await drawn(page);
  };
  await step('select the tab', click, `#tab-bar .tab[data-module="${c.module}"]`).catch(() => {});
  await step('package selection', click, `#package-list li[data-pkg="${c.pkg}"]`);
  await step('class page (3 methods)', click, `#class-list li[data-cls="${c.cls}"]`);
  if (c.big !== null) {
    await step(`class page (${bigMethods} methods)`, click, `#class-list li[data-cls="${c.big}"]`);
  }
  await step('class page from an edited hash', setHash,
    `#?tab=${encodeURIComponent(c.module)}&pkg=${encodeURIComponent(c.pkg)}&cls=${c.other}`);
  if (hasToolbar) {
    for (let i = 1; i <= c.search.length; i++) {
      add('filter keystroke', await timeAction(page, type, c.search.slice(0, i)));
      await page.waitForTimeout(100);
    }
    await drawn(page);
    await step('clear the filter (Escape)', type, '');
    await step('failures view', click, '#failures-button');
    await step('next failure (n)', key, 'n');
    await step('next failure again (n)', key, 'n');
    // A viewer that groups failures by cause: the grouped view from its
    // hash, its largest group opened, and n in the grouped order.
    if (await page.$('#group-by-cause') !== null) {
      await step('failures by cause from the hash', setHash,
        `#?tab=${encodeURIComponent(c.module)}&view=failures&group=cause`);
      await step('open the largest cause', click, '.cause-group[data-cause="0"] .cause-heading');
      await step('next failure by cause (n)', key, 'n');
    }
  }
  await step('overview from the hash', setHash, `#?tab=${encodeURIComponent(c.module)}`);
  // An earlier viewer without an overview shows its prompt there.
  if (await page.$('#overview') !== null && !await page.isVisible('#overview')) {
    throw new Error('the overview is not drawn');
  }
  if (page.scriptErrors.length > 0) throw new Error(page.scriptErrors.join('\n'));
  await page.close();
}

function print(results) {
  const ms = (list, k) => median(list.map((r) => r[k]));
  const reference = ms(results['reference: data scripts alone'], 'frame');
  console.log('step'.padEnd(36), 'script'.padStart(9), 'frame'.padStart(9), 'ratio'.padStart(7));
  for (const [name, list] of Object.entries(results)) {
    if (name.endsWith('memory')) {
      console.log(name.padEnd(36), `${ms(list, 'heap').toFixed(1)} MB heap, ${ms(list, 'nodes')} nodes`);
      continue;
    }
    const frame = ms(list, 'frame');
    const script = list[0].script === undefined ? '' : ms(list, 'script').toFixed(1);
    const ratio = name === 'first view' || name === 'drawing complete' ? (frame / reference).toFixed(2) : '';
    console.log(name.padEnd(36), script.padStart(9), frame.toFixed(1).padStart(9), ratio.padStart(7));
  }
}

async function main() {
  const browser = await h.launchBrowser();
  for (const [id, c] of Object.entries(corpora)) {
    if (only !== '' && only !== id) continue;
    const t0 = Date.now();
    const dir = h.buildReport(c.modules(), `bench-${id}`);
    fs.writeFileSync(path.join(dir, 'reference.html'), referencePage);
    if (viewerDir !== '') {
      for (const name of ['index.html', 'viewer.js', 'viewer.css']) {
        fs.copyFileSync(path.join(viewerDir, name), path.join(dir, name));
      }
    }
    console.log(`\n${c.title}: report built in ${Date.now() - t0} ms`);
    const results = {};
    for (let run = 0; run < runs; run++) {
      await measure(browser, dir, c, results);
    }
    console.log(`medians of ${runs} runs, milliseconds; ratio to the reference:`);
    print(results);
    fs.rmSync(dir, { recursive: true, force: true });
  }
  await browser.close();
}

main().catch((err) => { console.error(err); process.exit(1); });
