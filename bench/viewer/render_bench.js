#!/usr/bin/env node
// Times the viewer on a big report: 20,000 classes in one package, plus one
// class with many methods. Builds the report with the report command (the
// binary named by RUV_BINARY), opens it in headless Chromium and prints, per
// step, the script time of the click (the synchronous render) and the time
// until the next frame (style and layout included), as medians of several
// runs; for a hash set from outside, click is the time until its change
// has been applied. Usage: RUV_BINARY=build/release/ruv node bench/viewer/render_bench.js [classes] [runs]
'use strict';

const path = require('node:path');
const h = require(path.join(__dirname, '..', '..', 'tests', 'browser', 'helpers'));

const classCount = Number(process.argv[2] || 20000);
const runs = Number(process.argv[3] || 5);
const bigMethods = 2000;

function records() {
  const list = [];
  for (let i = 0; i < classCount; i++) {
    const name = `Class${String(i).padStart(5, '0')}Tests`;
    list.push(h.perClass('big.pkg', name, `Class ${i}`, [
      h.method('passes', true, { labels: [{ type: 'GIVEN', text: 'a state' }, { type: 'THEN', text: 'it holds' }] }),
      h.method('fails', i % 7 === 0 ? false : true, i % 7 === 0 ? { exceptionText: 'expected 1, got 2\n  at line 3' } : {}),
      h.method('skips'),
    ], { setupData: { seed: String(i) } }));
  }
  list.push(h.perClass('big.pkg', 'ZBigTests', 'Big', Array.from({ length: bigMethods }, (_, i) =>
    h.method(`m${i}`, i % 5 !== 0, {
      exceptionText: i % 5 === 0 ? `failure ${i}` : '',
      labels: [{ type: 'GIVEN', text: `input ${i}` }, { type: 'WHEN', text: 'run' }, { type: 'THEN', text: 'ok' }],
    }))));
  return list;
}

// Clicks the element in the page and measures the synchronous handler, the
// time to the next frame, and the time until the hash change that the click
// caused has been applied (0 when the hash did not change).
async function timeClick(page, selector) {
  return page.evaluate((sel) => new Promise((resolve) => {
    const el = document.querySelector(sel);
    const hashBefore = location.hash;
    const t0 = performance.now();
    let echo = 0;
    const onHash = () => { echo = performance.now() - t0; };
    window.addEventListener('hashchange', onHash, { once: true });
    el.click();
    const script = performance.now() - t0;
    requestAnimationFrame(() => setTimeout(() => {
      const frame = performance.now() - t0;
      const wait = () => {
        if (location.hash !== hashBefore && echo === 0) { setTimeout(wait, 5); return; }
        window.removeEventListener('hashchange', onHash);
        requestAnimationFrame(() => setTimeout(() => {
          resolve({ script, frame, echoDone: echo === 0 ? 0 : performance.now() - t0 });
        }, 0));
      };
      wait();
    }, 0));
  }), selector);
}

// Sets the location hash, as the back button or an edited address does, and
// measures until the page has applied it and drawn the next frame.
async function timeHash(page, hash) {
  return page.evaluate((target) => new Promise((resolve) => {
    const t0 = performance.now();
    window.addEventListener('hashchange', () => {
      const echo = performance.now() - t0;
      requestAnimationFrame(() => setTimeout(() => {
        resolve({ script: echo, frame: performance.now() - t0, echoDone: echo });
      }, 0));
    }, { once: true });
    location.hash = target;
  }), hash);
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main() {
  const t0 = Date.now();
  const dir = h.buildReport({ python: records() }, 'bench');
  console.log(`report of ${classCount + 1} classes built in ${Date.now() - t0} ms`);
  const browser = await h.launchBrowser();
  const results = {};
  const add = (name, r) => { (results[name] ??= []).push(r); };
  for (let run = 0; run < runs; run++) {
    const page = await h.newPage(browser);
    const start = Date.now();
    await page.goto(h.fileUrl(dir));
    await h.settle(page);
    add('open page (load to first view)', { script: 0, frame: Date.now() - start, echoDone: 0 });
    add('class list and package summary', await timeClick(page, '#package-list li'));
    add(`class page (1 of ${classCount}, 3 methods)`, await timeClick(page, `#class-list li:nth-child(${Math.floor(classCount / 2)})`));
    add(`class page (${bigMethods} methods)`, await timeClick(page, '#class-list li:last-child'));
    add('details panel (error block)', await timeClick(page, '#class-view .error'));
    // What each class click would cost if the hash change it causes redrew
    // the module, the package and the class.
    add('class page from an edited hash', await timeHash(page, '#?tab=python-tests&pkg=big.pkg&cls=Class00001Tests'));
    if (page.scriptErrors.length > 0) throw new Error(page.scriptErrors.join('\n'));
    await page.close();
  }
  await browser.close();
  console.log(`medians of ${runs} runs, milliseconds:`);
  console.log('step'.padEnd(42), 'click'.padStart(8), 'frame'.padStart(8), 'hash applied'.padStart(13));
  for (const [name, list] of Object.entries(results)) {
    const m = (k) => median(list.map((r) => r[k])).toFixed(1);
    console.log(name.padEnd(42), m('script').padStart(8), m('frame').padStart(8), m('echoDone').padStart(13));
  }
}

main().catch((err) => { console.error(err); process.exit(1); });
