// Names that are also names of every object's own members ("__proto__",
// "constructor", "hasOwnProperty", "toString", "valueOf") as modules,
// packages, classes and methods: the page loads, and the tabs, lists, class
// pages, search, failures view, overview, history and hashes show them as
// any other names, with the right counts.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
let dir;

const timed = (name, success, ms, extra = {}) => h.method(name, success, { durationMs: ms, ...extra });
const flaky = { labels: [{ type: 'FLAKY', text: 'failed 1 time before the last run' }] };

// The module directories of a run. In the first run the methods named in
// flipped had the other outcome; the flaky label is the second run's.
function run(flipped = []) {
  const was = (key, success) => (flipped.includes(key) ? !success : success);
  const first = flipped.length > 0;
  return {
    // Computed keys: a plain "__proto__" key would set the prototype.
    ['__proto__']: [
      h.perClass('__proto__', '__proto__', '__proto__', [
        timed('__proto__', was('A.__proto__', false), 50, { exceptionText: 'proto broke' }),
        timed('constructor', was('A.constructor', true), 40),
      ]),
      h.perClass('constructor', 'toString', 'toString', [
        timed('valueOf', true, 30, first ? {} : flaky),
        timed('hasOwnProperty', false, 20, { exceptionText: 'own broke' }),
      ]),
      h.perClass('hasOwnProperty', 'valueOf', 'valueOf', [h.method('toString')]),
    ],
    ['constructor']: [
      h.perClass('toString', 'constructor', 'constructor', [
        timed('__proto__', was('D.__proto__', true), 10),
        h.method('toString', false, { exceptionText: 'str broke' }),
      ]),
      h.perClass('valueOf', 'hasOwnProperty', 'hasOwnProperty', [h.method('constructor', true)]),
    ],
  };
}

// Two runs through the report command with a history: in the first,
// __proto__.__proto__ passed (a new failure now), __proto__.constructor and
// toString.constructor.__proto__ failed (fixed now); the other failures
// failed then too, and valueOf is flaky now.
before(async () => {
  browser = await h.launchBrowser();
  dir = h.tempDir('prototype');
  const history = path.join(dir, 'runs.json');
  const report = (modules, label) => {
    for (const name of Object.keys(modules)) fs.rmSync(path.join(dir, name), { recursive: true, force: true });
    h.writeModules(dir, modules);
    execFileSync(process.env.RUV_BINARY, ['report', '-dir', dir, '-history', history, '-label', label]);
  };
  report(run(['A.__proto__', 'A.constructor', 'D.__proto__']), 'one');
  report(run(), 'two');
});
after(async () => { await browser.close(); });

const openAt = (hash = '') => h.openAt(browser, dir, hash);

async function overviewOf(page) {
  await h.settle(page);
  return page.evaluate(() => {
    const el = document.getElementById('overview');
    const rows = (selector) => Array.from(el.querySelectorAll(selector), (tr) =>
      Array.from(tr.cells, (td) => td.innerText.trim()).filter((t) => t !== '').join(' | '));
    return {
      totals: el.querySelector('.overview-totals').innerText,
      modules: rows('.overview-modules tbody tr'),
      slowest: rows('.overview-slowest tbody tr'),
      // Without the runs' times, which change from one test run to the next.
      bars: Array.from(el.querySelectorAll('svg title'), (t) => t.textContent.replace(/ \([^)]* UTC\)/, '')),
      history: rows('.history-lists tr'),
    };
  });
}

test('the page loads with modules of these names and the overview counts every method', async () => {
  const page = await openAt();
  const shown = await h.snapshot(page);
  assert.deepEqual([shown.tabs, shown.packages, shown.view], [
    ['*__proto__', 'constructor'],
    ['__proto__', 'constructor', 'hasOwnProperty'],
    'Select a package and class to view results.',
  ]);
  assert.equal(await page.textContent('#failures-button'), '3 failed');
  assert.deepEqual(await overviewOf(page), {
    totals: '4 passed · 3 failed · 1 skipped · 8 methods in 2 modules · ran 150 ms',
    modules: ['All modules | 4 | 3 | 1 | 150 ms', '__proto__ | 2 | 2 | 1 | 140 ms', 'constructor | 2 | 1 | 0 | 10 ms'],
    slowest: [
      '50 ms | __proto__ | __proto__ __proto__ | __proto__',
      '40 ms | constructor | __proto__ __proto__ | __proto__',
      '30 ms | valueOf | toString constructor | __proto__',
      '20 ms | hasOwnProperty | toString constructor | __proto__',
      '10 ms | __proto__ | constructor toString | constructor',
    ],
    bars: ['one: 2 passed, 2 failed, 1 skipped', 'two: 2 passed, 2 failed, 1 skipped'],
    history: [
      'New failures 1', '__proto__ | __proto__ __proto__ | __proto__',
      'Fixed 2', 'constructor | __proto__ __proto__ | __proto__', '__proto__ | constructor toString | constructor',
      'Flaky 1', 'valueOf | toString constructor | __proto__',
    ],
  });

  // The other module's tab, its chart and its packages.
  await page.click('#tab-bar >> text=constructor');
  const other = await h.snapshot(page);
  assert.deepEqual([other.hash, other.tabs, other.packages], [
    '#?tab=constructor', ['__proto__', '*constructor'], ['toString', 'valueOf'],
  ]);
  assert.deepEqual((await overviewOf(page)).bars, ['one: 1 passed, 2 failed, 0 skipped', 'two: 2 passed, 1 failed, 0 skipped']);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('package and class lists, class pages and hashes work with these names', async () => {
  const page = await openAt();
  await page.click('#package-list >> text=__proto__');
  let shown = await h.snapshot(page);
  assert.deepEqual([shown.hash, shown.packages, shown.classes], [
    '#?tab=__proto__&pkg=__proto__', ['*__proto__', 'constructor', 'hasOwnProperty'], ['__proto__ (1/1/0)'],
  ]);
  assert.deepEqual(shown.view.split('\n').slice(0, 2), ['← Back to packages', 'Package: __proto__']);

  await page.click('#class-list >> text=__proto__');
  shown = await h.snapshot(page);
  assert.equal(shown.hash, '#?tab=__proto__&pkg=__proto__&cls=__proto__');
  const methods = () => page.$$eval('.method-heading', (els) => els.map((el) => [
    el.querySelector('strong').textContent,
    ...Array.from(el.querySelectorAll('.history-mark'), (m) => m.textContent),
    el.querySelector('.history-strip')?.getAttribute('aria-label'),
  ]));
  assert.deepEqual(await methods(), [
    ['__proto__', 'new', 'Last 2 runs: 1 passed, 1 failed'],
    ['constructor', 'fixed', 'Last 2 runs: 1 passed, 1 failed'],
  ]);

  // A hash names a module, package, class and method of these names.
  await page.goto(h.fileUrl(dir, '#?tab=constructor&pkg=toString&cls=constructor&method=toString'));
  await h.settle(page);
  shown = await h.snapshot(page);
  assert.deepEqual([shown.tabs, shown.packages, shown.classes], [
    ['__proto__', '*constructor'], ['*toString', 'valueOf'], ['*constructor (1/1/0)'],
  ]);
  assert.deepEqual(await methods(), [
    ['__proto__', 'fixed', 'Last 2 runs: 1 passed, 1 failed'],
    ['toString', 'failing since one', 'Last 2 runs: 2 failed'],
  ]);
  assert.equal(await page.$eval('.method-heading.flash strong', (el) => el.textContent), 'toString');
  await page.goto(h.fileUrl(dir, '#?tab=__proto__&pkg=hasOwnProperty&cls=valueOf'));
  await h.settle(page);
  assert.deepEqual(await methods(), [['toString', 'Last 2 runs: 2 skipped']]);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('the search and the failures view find these names', async () => {
  const page = await openAt();
  const searchState = async () => {
    const shown = await h.snapshot(page);
    return {
      packages: shown.packages,
      count: await page.textContent('#search-count'),
      head: await page.textContent('.search-results-head'),
      hits: await page.$$eval('.search-module li', (els) => els.map((el) => el.innerText)),
    };
  };
  const cases = [
    { query: '__proto__', want: { packages: ['__proto__'], count: '1 match', head: '2 classes match in 2 modules',
      hits: ['__proto__ __proto__', 'constructor toString'] } },
    { query: 'constructor', want: { packages: ['constructor'], count: '1 match', head: '2 classes match in 2 modules',
      hits: ['toString constructor', 'constructor toString'] } },
    { query: 'valueof', want: { packages: ['hasOwnProperty'], count: '1 match', head: '2 classes match in 2 modules',
      hits: ['valueOf hasOwnProperty', 'hasOwnProperty valueOf'] } },
    { query: 'tostring', want: { packages: ['constructor'], count: '1 match', head: '2 classes match in 2 modules',
      hits: ['toString constructor', 'constructor toString'] } },
  ];
  for (const c of cases) {
    await page.fill('#search', c.query);
    assert.deepEqual(await searchState(), c.want, c.query);
  }
  await page.fill('#search', 'hasownprop');
  assert.deepEqual(await searchState(), {
    packages: ['hasOwnProperty'], count: '1 match', head: '2 classes match in 2 modules',
    hits: ['valueOf hasOwnProperty', 'hasOwnProperty valueOf'],
  });

  await page.fill('#search', '');
  await page.click('#failures-button');
  await h.settle(page);
  assert.deepEqual(await page.$$eval('.failure-module, .failure-package, .failure-class, .failure-method', (els) =>
    els.map((el) => el.textContent)), [
    '__proto__', '__proto__', '__proto__', '__proto__',
    'constructor', 'toString', 'hasOwnProperty',
    'constructor', 'toString', 'constructor', 'toString',
  ]);
  assert.deepEqual(await page.$$eval('.failure-link', (links) => links.map((a) => a.getAttribute('href'))), [
    '#?tab=__proto__&pkg=__proto__&cls=__proto__&method=__proto__',
    '#?tab=__proto__&pkg=constructor&cls=toString&method=hasOwnProperty',
    '#?tab=constructor&pkg=toString&cls=constructor&method=toString',
  ]);
  assert.equal(await page.textContent('.failures-marks'), '1 new · 2 failing before · 1 flaky');
  await page.keyboard.press('n');
  assert.equal((await h.snapshot(page)).hash, '#?tab=__proto__&pkg=__proto__&cls=__proto__&method=__proto__');
  await page.keyboard.press('n');
  assert.equal((await h.snapshot(page)).hash, '#?tab=__proto__&pkg=constructor&cls=toString&method=hasOwnProperty');
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
