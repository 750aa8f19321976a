// The viewer's side of the history across runs: the overview's trend chart
// and lists, the marks and the order of the failures view, the outcome
// strips of the class page, a history that arrives late, and a report
// without a history, which stays as it was.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

const timed = (name, success, ms, extra = {}) => h.method(name, success, { durationMs: ms, ...extra });

// This run: in python-tests a new failure, a fix, a slower method, a method
// failing since build 11 that also flips, and two methods of one name; in
// shell-tests a method failing since before the window and one the history
// does not list.
const modules = {
  python: [
    h.perClass('shop', 'CartTests', 'Cart', [
      timed('test_total', false, 12, { exceptionText: 'assert 3 == 4' }),
      timed('test_empty', true, 1),
      timed('test_many', true, 412.5),
      h.method('test_later'),
    ]),
    h.perClass('shop', 'PriceTests', 'Price', [
      h.method('TestPrice', false, { exceptionText: 'price(3) = 2.99' }),
      h.method('TestDup', true, { displayName: 'TestDup first' }),
      h.method('TestDup', false, { displayName: 'TestDup second', exceptionText: 'dup' }),
    ]),
    h.perClass('util', 'StrTests', 'Str', [h.method('test_upper', true)]),
  ],
  shell: [
    h.perClass('shell-tests', 'deploy', 'deploy', [
      h.method('up', false, { exceptionText: 'exit 1' }),
      h.method('down', true),
    ]),
  ],
};

const history = {
  version: 1,
  runs: [
    { time: '2026-12-14T09:00:00Z', label: '', passed: 5, failed: 1, skipped: 1, modules: { 'python-tests': [5, 1, 1] } },
    { time: '2026-12-15T08:30:00Z', label: 'build 10', passed: 6, failed: 2, skipped: 1, modules: { 'python-tests': [5, 1, 1], 'shell-tests': [1, 1, 0] } },
    { time: '2026-12-16T10:00:00Z', label: 'build 11', passed: 5, failed: 3, skipped: 1, modules: { 'python-tests': [4, 2, 1], 'shell-tests': [1, 1, 0] } },
    { time: '2026-12-17T23:04:05Z', label: 'build 12 <rc>', passed: 5, failed: 4, skipped: 1, modules: { 'python-tests': [4, 3, 1], 'shell-tests': [1, 1, 0] } },
  ],
  removed: 1,
  counts: { newFailures: 2, stillFailing: 2, fixed: 1, flaky: 1, new: 0, slower: 1 },
  methods: [
    { module: 'python-tests', class: 'shop.CartTests', method: 'test_total', marks: ['new-failure'], outcomes: 'PPPF' },
    { module: 'python-tests', class: 'shop.CartTests', method: 'test_empty', marks: ['fixed'], outcomes: '-FFP' },
    { module: 'python-tests', class: 'shop.CartTests', method: 'test_many', marks: ['slower'], outcomes: 'PPPP', durationMs: 412.5, medianMs: 100 },
    { module: 'python-tests', class: 'shop.PriceTests', method: 'TestPrice', marks: ['still-failing', 'flaky'], outcomes: 'FPFF',
      sinceLabel: 'build 11', sinceTime: '2026-12-16T10:00:00Z', since: 2 },
    { module: 'python-tests', class: 'shop.PriceTests', method: 'TestDup', marks: [], outcomes: 'SSSP' },
    { module: 'python-tests', class: 'shop.PriceTests', method: 'TestDup', marks: ['new-failure'], outcomes: 'PPPF' },
    { module: 'shell-tests', class: 'shell-tests.deploy', method: 'up', marks: ['still-failing'], outcomes: '-FFF',
      sinceLabel: '', sinceTime: '2026-12-13T07:00:00Z', since: -1 },
  ],
};

function historyReport() {
  const dir = h.buildReport(modules, 'history');
  h.writeHistory(dir, history);
  return dir;
}

const openAt = (dir, hash = '') => h.openAt(browser, dir, hash);

// The overview's chart read as a user reads it: each bar's title, in the
// order drawn, and the names under the bars.
async function chart(page) {
  return page.$eval('#history-overview', (el) => ({
    heading: el.querySelector('h3').textContent,
    bars: Array.from(el.querySelectorAll('svg title'), (t) => t.textContent),
    names: Array.from(el.querySelectorAll('svg .run-label'), (t) => t.textContent),
    counts: el.querySelector('.history-counts').textContent,
  }));
}

// Each strip as the colours of its cells (P, F, S, or - for an empty cell)
// and the titles that name run and outcome.
function readStrip(strip) {
  const colours = { 'rgb(39, 174, 96)': 'P', 'rgb(231, 76, 60)': 'F', 'rgb(149, 165, 166)': 'S', 'rgba(0, 0, 0, 0)': '-' };
  const cells = Array.from(strip.querySelectorAll('.run-cell'));
  return {
    seen: cells.map((c) => colours[getComputedStyle(c).backgroundColor] ?? getComputedStyle(c).backgroundColor).join(''),
    titles: cells.map((c) => c.title),
    label: strip.getAttribute('aria-label'),
  };
}

test('the overview charts the runs of the module on show and lists what changed', async () => {
  const page = await openAt(historyReport());
  assert.deepEqual(await chart(page), {
    heading: 'Last 4 runs of python-tests',
    bars: [
      '2026-12-14 09:00 UTC: 5 passed, 1 failed, 1 skipped',
      'build 10 (2026-12-15 08:30 UTC): 5 passed, 1 failed, 1 skipped',
      'build 11 (2026-12-16 10:00 UTC): 4 passed, 2 failed, 1 skipped',
      'build 12 <rc> (2026-12-17 23:04 UTC): 4 passed, 3 failed, 1 skipped',
    ],
    names: ['12-14 09:00', 'build 10', 'build 11', 'build 12 <rc>'],
    counts: '2 new failures · 2 still failing · 1 fixed · 1 flaky · 1 slower · 1 test removed',
  });
  // The bar is found by its numbers; its parts stack passed, failed and
  // skipped from the base, to the scale of the tallest run.
  const current = page.getByRole('img', { name: 'build 12 <rc> (2026-12-17 23:04 UTC): 4 passed, 3 failed, 1 skipped' });
  const parts = await current.locator('rect:not(.chart-slot)').evaluateAll((rects) => rects.map((r) => {
    const box = r.getBoundingClientRect();
    return { fill: getComputedStyle(r).fill, height: box.height, top: box.top, bottom: box.bottom };
  }));
  assert.deepEqual(parts.map((p) => [p.fill, p.height]), [
    ['rgb(39, 174, 96)', 100], ['rgb(231, 76, 60)', 75], ['rgb(149, 165, 166)', 25],
  ]);
  assert.deepEqual(parts.slice(1).map((p, i) => p.bottom - parts[i].top), [0, 0]);

  const lists = await page.$$eval('.history-lists tr', (rows) => rows.map((row) => {
    const strip = row.querySelector('.history-strip');
    return [row.innerText.split('\t').map((t) => t.trim()).filter(Boolean).join(' | '), strip?.getAttribute('aria-label')];
  }));
  assert.deepEqual(lists, [
    ['New failures 2', undefined],
    ['test_total | Cart shop | python-tests', 'Last 4 runs: 3 passed, 1 failed'],
    ['TestDup second | Price shop | python-tests', 'Last 4 runs: 3 passed, 1 failed'],
    ['Fixed 1', undefined],
    ['test_empty | Cart shop | python-tests', 'Last 4 runs: 1 passed, 2 failed, 1 absent'],
    ['Flaky 1', undefined],
    ['TestPrice | Price shop | python-tests', 'Last 4 runs: 1 passed, 3 failed'],
    ['Slower 1', undefined],
    ['test_many | Cart shop | python-tests | 413 ms against a median of 100 ms', undefined],
  ]);

  // An entry opens its class at the method; the second of two methods of
  // one name is named as the page names it.
  await page.click('.history-lists >> text=TestDup second');
  const opened = await h.snapshot(page);
  assert.deepEqual([opened.hash, opened.view.split('\n').slice(0, 2)],
    ['#?tab=python-tests&pkg=shop&cls=PriceTests&method=TestDup', ['←', 'Price']]);

  // The chart follows the module tab; a run without the module says so.
  await page.click('#tab-bar >> text=shell-tests');
  await h.settle(page);
  const shell = await chart(page);
  assert.deepEqual([shell.heading, shell.bars[0], shell.bars[3]], [
    'Last 4 runs of shell-tests',
    '2026-12-14 09:00 UTC: module not in this run',
    'build 12 <rc> (2026-12-17 23:04 UTC): 1 passed, 1 failed, 0 skipped',
  ]);
  assert.equal(await page.locator('svg .run-bar').first().locator('rect:not(.chart-slot)').count(), 0);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

// The failures as listed: section headings, and each method with its marks.
async function failureList(page) {
  await h.settle(page);
  return page.$$eval('.failure-section, .failure', (els) => els.map((el) => el.classList.contains('failure-section') ?
    `== ${el.textContent}` :
    [el.querySelector('.failure-method').textContent,
      ...Array.from(el.querySelectorAll('.history-mark'), (m) => m.textContent)].join(' / ')));
}

test('the failures view marks each failure and lists new failures first on request, with a hash of its own', async () => {
  const dir = historyReport();
  const page = await openAt(dir, '#?tab=python-tests&view=failures');
  const reportOrder = [
    'test_total / new',
    'TestPrice / failing since build 11 / flaky',
    'TestDup second / new',
    'up / failing since 2026-12-13 07:00 UTC',
  ];
  const newFirst = [
    '== New failures', 'test_total / new', 'TestDup second / new',
    '== Other failures', 'TestPrice / failing since build 11 / flaky', 'up / failing since 2026-12-13 07:00 UTC',
  ];
  assert.deepEqual(await failureList(page), reportOrder);
  assert.equal(await page.textContent('.failures-marks'), '2 new · 2 failing before · 1 flaky');
  const toggle = page.getByRole('button', { name: 'New failures first' });
  assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
  assert.equal(await page.getAttribute('.mark-still-failing', 'title'),
    'Failed in every run with an outcome since build 11 (2026-12-16 10:00 UTC)');

  await toggle.click();
  assert.deepEqual([page.url().split('#')[1], await toggle.getAttribute('aria-pressed')],
    ['?tab=python-tests&view=failures&order=new', 'true']);
  assert.deepEqual(await failureList(page), newFirst);

  // Back, forward and a reload each show the order their hash names.
  await page.goBack();
  assert.deepEqual(await failureList(page), reportOrder);
  await page.goForward();
  assert.deepEqual(await failureList(page), newFirst);
  await page.reload();
  assert.deepEqual(await failureList(page), newFirst);

  // The search narrows the list and the order holds; the keys still step
  // through the failures, and a failure opens at its method.
  await page.fill('#search', 'price');
  assert.deepEqual([await failureList(page), page.url().split('#')[1]], [
    ['== New failures', 'TestDup second / new', '== Other failures', 'TestPrice / failing since build 11 / flaky'],
    '?tab=python-tests&view=failures&order=new&q=price',
  ]);
  await page.click('.failure-link >> text=TestDup second');
  await h.settle(page);
  assert.equal(page.url().split('#')[1], '?tab=python-tests&pkg=shop&cls=PriceTests&method=TestDup&q=price');
  await page.keyboard.press('p');
  await h.settle(page);
  assert.equal(page.url().split('#')[1], '?tab=python-tests&pkg=shop&cls=PriceTests&method=TestPrice&q=price');

  // With new failures first, n and p go through the failures in that order.
  await h.open(page, h.fileUrl(dir, '#?tab=python-tests&view=failures&order=new'));
  await page.click('.failure-link >> text=test_total');
  const methods = [];
  for (const key of ['n', 'n', 'n', 'n', 'p']) {
    await page.keyboard.press(key);
    await h.settle(page);
    methods.push(new URLSearchParams(page.url().split('#?')[1]).get('method'));
  }
  assert.deepEqual(methods, ['TestDup', 'TestPrice', 'up', 'test_total', 'up']);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

// Each method heading of the class page: its name, its marks and its strip.
async function methodStrips(page) {
  await h.settle(page);
  return page.$$eval('.method-heading', (headings, readSource) => {
    const read = new Function(`return (${readSource});`)();
    return headings.map((heading) => ({
      method: heading.querySelector('strong').textContent,
      marks: Array.from(heading.querySelectorAll('.history-mark'), (m) => m.textContent),
      ...read(heading.querySelector('.history-strip')),
    }));
  }, readStrip.toString());
}

test('the class page shows beside each method its outcomes over the runs', async () => {
  const dir = historyReport();
  const page = await openAt(dir, '#?tab=python-tests&pkg=shop&cls=PriceTests');
  const runs = ['2026-12-14 09:00 UTC', 'build 10', 'build 11', 'build 12 <rc>'];
  const titles = (outcomes) => runs.map((run, i) => `${run}: ${outcomes[i]}`);
  assert.deepEqual(await methodStrips(page), [
    { method: 'TestPrice', marks: ['failing since build 11', 'flaky'], seen: 'FPFF',
      titles: titles(['failed', 'passed', 'failed', 'failed']), label: 'Last 4 runs: 1 passed, 3 failed' },
    // Two methods of one name take their entries in order.
    { method: 'TestDup first', marks: [], seen: 'SSSP',
      titles: titles(['skipped', 'skipped', 'skipped', 'passed']), label: 'Last 4 runs: 1 passed, 3 skipped' },
    { method: 'TestDup second', marks: ['new'], seen: 'PPPF',
      titles: titles(['passed', 'passed', 'passed', 'failed']), label: 'Last 4 runs: 3 passed, 1 failed' },
  ]);
  // A run without the method shows an empty cell; a method the history does
  // not list had its outcome of today in every run, skipped ones included.
  const cases = [
    ['#?tab=shell-tests&pkg=shell-tests&cls=deploy', [['up', 'failing since 2026-12-13 07:00 UTC', '-FFF'], ['down', '', 'PPPP']]],
    ['#?tab=python-tests&pkg=shop&cls=CartTests', [
      ['test_total', 'new', 'PPPF'], ['test_empty', 'fixed', '-FFP'], ['test_many', 'slower', 'PPPP'], ['test_later', '', 'SSSS'],
    ]],
  ];
  for (const [hash, want] of cases) {
    await h.open(page, h.fileUrl(dir, hash));
    assert.deepEqual((await methodStrips(page)).map((m) => [m.method, m.marks.join(), m.seen]), want, hash);
  }
  assert.equal(await page.getAttribute('.mark-slower', 'title'), '413 ms against a median of 100 ms');
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a history that arrives after the data shows on the page already drawn', async () => {
  const dir = historyReport();
  const cases = [
    // The class page drawn first, then its strips; the method stays in view.
    [{ 'history.jsonp': 300 }, '#?tab=python-tests&pkg=shop&cls=PriceTests&method=TestPrice', '.history-strip', 3],
    // The history first, the module data after it.
    [{ 'data.shell-tests.jsonp': 300 }, '', 'svg .run-bar', 4],
    [{ 'history.jsonp': 300 }, '#?tab=python-tests&view=failures', '.history-mark', 5],
  ];
  for (const [delays, hash, selector, want] of cases) {
    const server = await h.serve(dir, delays);
    const page = await h.newPage(browser);
    await page.goto(server.url(hash));
    await page.waitForSelector(selector);
    assert.equal(await page.locator(selector).count(), want, `${hash} ${selector}`);
    if (hash.includes('method=')) {
      assert.equal(await page.locator('.method-heading.flash strong').textContent(), 'TestPrice');
    }
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
    await server.close();
  }
});

test('a report without a history is drawn as before', async () => {
  const dir = h.buildReport(modules, 'no-history');
  const page = await h.newPage(browser);
  const messages = [];
  page.on('console', (m) => messages.push([m.type(), m.text(), m.location().url.split('/').pop()]));
  for (const hash of ['', '#?tab=python-tests&pkg=shop&cls=PriceTests', '#?tab=python-tests&view=failures&order=new']) {
    await h.open(page, h.fileUrl(dir, hash));
    const shown = await page.evaluate(() => ({
      history: document.querySelectorAll('#history-overview, .history-strip, .history-mark, #new-first, .failure-section').length,
      scripts: Array.from(document.scripts, (s) => s.src.split('/').pop()),
    }));
    assert.equal(shown.history, 0, hash);
    // The split layout's later scripts depend on the view; its first ones
    // do not, and data.jsonp, which it does not write, is gone from the page.
    if (h.layout === 'split') {
      assert.deepEqual(shown.scripts.slice(0, 3), ['', 'modules.jsonp', 'viewer.js'], hash);
    } else {
      assert.deepEqual(shown.scripts,
        ['', 'modules.jsonp', 'data.python-tests.jsonp', 'data.shell-tests.jsonp', 'data.jsonp', 'viewer.js'], hash);
    }
  }
  // Without marks to order by, the failures stay in the report's order.
  assert.deepEqual(await page.$$eval('.failure-method', (els) => els.map((el) => el.textContent)),
    ['test_total', 'TestPrice', 'TestDup second', 'up']);
  // The browser notes the missing file once (in the split layout also
  // data.jsonp, which it does not write); nothing else is said.
  const missing = h.layout === 'split' ? ['data.jsonp', 'history.jsonp'] : ['history.jsonp'];
  assert.deepEqual(messages,
    missing.map((name) => ['error', 'Failed to load resource: net::ERR_FILE_NOT_FOUND', name]));
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('one module charts its own counts; the combined index without a module list charts all', async () => {
  const records = [
    h.perClass('shop', 'CartTests', 'Cart', [h.method('test_total', false)]),
    h.perClass('util', 'StrTests', 'Str', [h.method('test_upper', true)]),
  ];
  // A history of more modules than this report has.
  const wider = {
    version: 1,
    runs: [{ time: '2026-12-17T23:04:05Z', label: 'b1', passed: 6, failed: 6, skipped: 5,
      modules: { 'python-tests': [1, 1, 0], 'other-tests': [5, 5, 5] } }],
    removed: 0,
    counts: { newFailures: 0, stillFailing: 0, fixed: 0, flaky: 0, new: 1, slower: 0 },
    methods: [{ module: 'python-tests', class: 'shop.CartTests', method: 'test_total', marks: ['new'], outcomes: 'F' }],
  };
  const oneModule = h.buildReport({ python: records }, 'history-one');
  const combined = h.writeReport({ combined: records }, 'history-combined');
  const cases = [
    [oneModule, 'b1 (2026-12-17 23:04 UTC): 1 passed, 1 failed, 0 skipped'],
    [combined, 'b1 (2026-12-17 23:04 UTC): 6 passed, 6 failed, 5 skipped'],
  ];
  for (const [dir, bar] of cases) {
    h.writeHistory(dir, wider);
    const page = await openAt(dir);
    const shown = await chart(page);
    assert.deepEqual([shown.heading, shown.bars, shown.counts], ['Last 1 run', [bar], '1 new test'], dir);
    await h.open(page, h.fileUrl(dir, '#?pkg=shop&cls=CartTests'));
    assert.deepEqual((await methodStrips(page)).map((m) => [m.method, m.marks.join(), m.seen]), [['test_total', 'new test', 'F']], dir);
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  }
});
