// The answer at a glance: failure texts readable without a click, durations
// beside method names, the run's overview below the prompt, red marks on
// what failed, tabs in the module list's order on every load, a search over
// every module, and the package totals under their headers. The tests of
// the overview, the failures view and the details panel also write a
// screenshot of what they check.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

// A pytest failure whose columns matter, a Go failure whose first line only
// repeats the outcome, and a long trace.
const pytestText = [
  '    def test_total():',
  '>       assert total([1, 2]) == 4',
  'E       assert 3 == 4',
  'E        +  where 3 = total([1, 2])',
  '',
  'tests/test_cart.py:12: AssertionError',
].join('\n');
// As import writes a gotestsum failure: a heading that only names the kind and
// repeats the outcome, then the runner's output between Go's framing lines.
const goText = 'failure: Failed\n=== RUN   TestPrice\nfetching prices\n' +
  '    price_test.go:31: price(3) = 2.99, want 3.00\n--- FAIL: TestPrice (123.00s)';
const longText = Array.from({ length: 12 }, (_, i) => `frame ${i}`).join('\n');

const timed = (name, success, ms, extra = {}) => h.method(name, success, { durationMs: ms, ...extra });

const shop = [
  h.perClass('shop', 'CartTests', 'Cart', [
    timed('test_total', false, 12, { exceptionText: pytestText }),
    timed('test_empty', true, 0.4),
    timed('test_many', true, 1400),
  ], { durationMs: 1500 }),
  h.perClass('shop', 'PriceTests', 'Price', [
    timed('TestPrice', false, 123000, { exceptionText: goText }),
    timed('TestDeep', false, 2, { exceptionText: longText }),
  ]),
  h.perClass('util', 'StrTests', 'Str', [timed('test_upper', true, 5), h.method('test_lower')]),
];
const api = [
  h.perClass('api', 'PriceApiTests', 'Price API', [timed('get_price', true, 40), timed('put_price', false, 900, { exceptionText: 'expected 200, got 500' })]),
];
const docs = [h.perClass('docs', 'LinkTests', 'Links', [h.method('links', true), h.method('anchors')])];

function timedReport() {
  return h.writeReport({ modules: { shop, api, docs }, list: ['shop', 'api', 'docs'] }, 'glance');
}

const openAt = (dir, hash = '') => h.openAt(browser, dir, hash);

// Writes the page as it is shown to build/artifacts/name.
async function screenshot(page, name) {
  const artifacts = path.join(h.repoRoot, 'build', 'artifacts');
  fs.mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: path.join(artifacts, name) });
}

test('the failures view shows each failure text in a monospace block, with show all for long ones', async () => {
  const page = await openAt(timedReport(), '#?tab=shop&view=failures');
  const failures = await page.$$eval('.failure', (els) => els.map((el) => ({
    method: el.querySelector('.failure-method').textContent,
    duration: el.querySelector('.duration')?.textContent,
    text: el.querySelector('.failure-text')?.innerText,
    more: el.querySelector('.failure-more')?.textContent,
  })));
  assert.deepEqual(failures, [
    { method: 'test_total', duration: '12 ms', text: pytestText, more: undefined },
    // The first line only repeats the outcome, and Go's framing lines name the test.
    { method: 'TestPrice', duration: '2 min 3 s', text: 'fetching prices\n    price_test.go:31: price(3) = 2.99, want 3.00', more: undefined },
    { method: 'TestDeep', duration: '2 ms', text: longText.split('\n').slice(0, 8).join('\n'), more: 'show all 12 lines' },
    { method: 'put_price', duration: '900 ms', text: 'expected 200, got 500', more: undefined },
  ]);
  assert.match(await page.$eval('.failure-text', (el) => getComputedStyle(el).fontFamily), /mono/i);
  await page.click('.failure-more');
  assert.deepEqual(await page.$$eval('.failure.expanded', (els) => els.map((el) =>
    [el.querySelector('.failure-text').innerText, el.querySelector('.failure-more').textContent])), [[longText, 'show fewer lines']]);
  await screenshot(page, 'viewer-failures-multiline.png');
  // The text is selectable: a selection over it copies its lines.
  const selected = await page.evaluate(() => {
    const block = document.querySelector('.failure-text');
    getSelection().selectAllChildren(block);
    return getSelection().toString();
  });
  assert.equal(selected, pytestText);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a failure without a failure text shows what the test printed, set apart as output', async () => {
  // As import writes a failed CTest test: its output is a step, its failure text only the kind.
  const ctest = [h.perClass('', 'cart.total', '', [
    h.method('cart.total', false, { exceptionText: 'failure', labels: [
      { type: 'STDOUT', text: 'total is 29.99', details: ['expected 30.00'] },
      { type: 'STDERR', text: 'rounding mode: half-even' },
    ] }),
    h.method('cart.empty', false, { exceptionText: 'failure' }),
  ])];
  const dir = h.writeReport({ modules: { ctest }, list: ['ctest'] }, 'glance-output');
  const page = await openAt(dir, '#?tab=ctest&view=failures');
  assert.deepEqual(await page.$$eval('.failure', (els) => els.map((el) => ({
    method: el.querySelector('.failure-method').textContent,
    text: el.querySelector('.failure-text')?.innerText,
    output: el.querySelector('.failure-text')?.classList.contains('failure-output'),
  }))), [
    { method: 'cart.total', text: 'total is 29.99\nexpected 30.00\nrounding mode: half-even', output: true },
    { method: 'cart.empty', text: undefined, output: undefined },
  ]);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('the class page shows durations and the first line of each failure; the panel keeps its columns', async () => {
  const page = await openAt(timedReport(), '#?tab=shop&pkg=shop&cls=PriceTests');
  assert.deepEqual(await page.$$eval('.method-heading', (els) => els.map((el) => el.innerText.split('\n'))), [
    ['Failed', 'TestPrice', '2 min 3 s'],
    ['Failed', 'TestDeep', '2 ms'],
  ]);
  assert.deepEqual(await page.$$eval('.methodError', (els) => els.map((el) =>
    [el.querySelector('.error').innerText, el.querySelector('.failure-line').innerText])), [
    ['TestPrice - Error', 'price_test.go:31: price(3) = 2.99, want 3.00'],
    ['TestDeep - Error', 'frame 0'],
  ]);
  await h.open(page, h.fileUrl(path.dirname(new URL(page.url()).pathname), '#?tab=shop&pkg=shop&cls=CartTests'));
  assert.deepEqual(await page.$$eval('.method-heading .duration', (els) => els.map((el) => el.textContent)), ['12 ms', '0.4 ms', '1.4 s']);
  assert.equal(await page.textContent('.class-header .duration'), '1.5 s');
  // pytest's "E" line says why, without its mark.
  assert.equal(await page.textContent('.methodError .failure-line'), 'assert 3 == 4');
  await page.click('.methodError .error');
  const body = await page.$eval('#modal-slot-other .modal-slot-body', (el) =>
    ({ text: el.innerText, font: getComputedStyle(el).fontFamily, space: getComputedStyle(el).whiteSpace }));
  assert.deepEqual({ ...body, font: /mono/i.test(body.font) }, { text: pytestText, font: true, space: 'pre-wrap' });
  await screenshot(page, 'viewer-panel.png');
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('the overview under the prompt shows the run totals against the data', async () => {
  const dir = timedReport();
  const page = await openAt(dir);
  const shown = await h.snapshot(page);
  // The content view keeps its one paragraph; the overview is its own element.
  assert.equal(shown.view, 'Select a package and class to view results.');
  const overview = await page.evaluate(() => {
    const el = document.getElementById('overview');
    const rows = (selector) => Array.from(el.querySelectorAll(selector), (tr) =>
      Array.from(tr.cells, (td) => td.innerText.trim()));
    return {
      visible: el.offsetHeight > 0,
      below: document.getElementById('class-view').compareDocumentPosition(el) === Node.DOCUMENT_POSITION_FOLLOWING,
      totals: el.querySelector('.overview-totals').innerText,
      failed: el.querySelector('.overview-failures').textContent,
      header: rows('.overview-modules thead tr')[0],
      modules: rows('.overview-modules tbody tr'),
      bars: Array.from(el.querySelectorAll('.overview-module .bar'), (bar) => bar.style.width),
      marked: Array.from(el.querySelectorAll('.overview-module.has-failures .overview-name'), (td) => td.innerText),
      slowest: rows('.overview-slowest tbody tr'),
    };
  });
  assert.deepEqual(overview, {
    visible: true,
    below: true,
    totals: '5 passed · 4 failed · 2 skipped · 11 methods in 3 modules · ran 2 min 5 s',
    failed: '4 failed →',
    header: ['Module', 'Results', 'Passed', 'Failed', 'Skipped', 'Duration'],
    modules: [
      // The class's own duration counts, else its methods' sum.
      ['All modules', '', '5', '4', '2', '2 min 5 s'],
      ['shop', '', '3', '3', '1', '2 min 5 s'],
      ['api', '', '1', '1', '0', '940 ms'],
      ['docs', '', '1', '0', '1', ''],
    ],
    bars: ['100%', '28.6%', '28.6%'],
    marked: ['shop', 'api'],
    slowest: [
      ['2 min 3 s', 'TestPrice', 'Price shop', 'shop'],
      ['1.4 s', 'test_many', 'Cart shop', 'shop'],
      ['900 ms', 'put_price', 'Price API api', 'api'],
      ['40 ms', 'get_price', 'Price API api', 'api'],
      ['12 ms', 'test_total', 'Cart shop', 'shop'],
      ['5 ms', 'test_upper', 'Str util', 'shop'],
      ['2 ms', 'TestDeep', 'Price shop', 'shop'],
      ['0.4 ms', 'test_empty', 'Cart shop', 'shop'],
    ],
  });
  await screenshot(page, 'viewer-overview.png');
  // A module row opens the module; the failed entry the failures view; a
  // slow method its class page with the method in view.
  await page.click('.overview-module >> text=api');
  assert.deepEqual((await h.snapshot(page)).tabs, ['shop', '*api', 'docs']);
  await page.click('.overview-failures');
  assert.equal((await h.snapshot(page)).hash, '#?tab=api&view=failures');
  assert.equal(await page.isVisible('#overview'), false);
  await page.click('#tab-bar >> text=shop');
  await page.click('.overview-slowest >> text=TestPrice');
  assert.equal((await h.snapshot(page)).hash, '#?tab=shop&pkg=shop&cls=PriceTests&method=TestPrice');
  assert.equal(await page.$eval('.method-heading.flash strong', (el) => el.textContent), 'TestPrice');
  assert.equal(await page.isVisible('#overview'), false);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('durations that the report command carries over show in the overview and on the class page', async () => {
  const dir = h.buildReport({ python: [h.perClass('a', 'A', 'A', [timed('slow', true, 61000), timed('quick', false, 7.5, { exceptionText: 'boom' })])] });
  const page = await openAt(dir, '#?tab=python-tests');
  assert.deepEqual(await page.evaluate(() => ({
    totals: document.querySelector('.overview-totals').innerText,
    slowest: Array.from(document.querySelectorAll('.overview-slowest tbody tr'), (tr) => tr.cells[0].textContent + ' ' + tr.cells[1].textContent),
  })), { totals: '1 passed · 1 failed · 0 skipped · 2 methods · ran 1 min 1 s', slowest: ['1 min 1 s slow', '7.5 ms quick'] });
  await page.click('.overview-slowest >> text=quick');
  // In the split layout the class comes in a file of its own after the click.
  await h.settle(page);
  assert.deepEqual(await page.$$eval('.method-heading .duration', (els) => els.map((el) => el.textContent)), ['1 min 1 s', '7.5 ms']);
  await page.close();
});

test('without durations the overview has no duration column and no slowest methods', async () => {
  const dir = h.buildReport({ python: [h.perClass('a', 'A', 'A', [h.method('x', true)]), h.perClass('b', 'B', 'B', [h.method('y', false)])] });
  const page = await openAt(dir);
  assert.deepEqual(await page.evaluate(() => ({
    totals: document.querySelector('.overview-totals').innerText,
    header: Array.from(document.querySelectorAll('.overview-modules th'), (th) => th.textContent),
    rows: Array.from(document.querySelectorAll('.overview-modules tbody tr'), (tr) => Array.from(tr.cells, (td) => td.innerText.trim())),
    slowest: document.querySelector('.overview-slowest'),
  })), {
    totals: '1 passed · 1 failed · 0 skipped · 2 methods',
    header: ['Module', 'Results', 'Passed', 'Failed', 'Skipped'],
    rows: [['python-tests', '', '1', '1', '0']],
    slowest: null,
  });
  await page.close();
});

test('tabs, package entries and class entries with failures carry a red mark, texts unchanged', async () => {
  const page = await openAt(timedReport(), '#?tab=shop&pkg=shop');
  const marks = await page.evaluate(() => {
    const read = (selector) => Array.from(document.querySelectorAll(selector), (el) =>
      [el.textContent, el.classList.contains('has-failures')]);
    return { tabs: read('#tab-bar .tab'), packages: read('#package-list li'), classes: read('#class-list li') };
  });
  assert.deepEqual(marks, {
    tabs: [['shop', true], ['api', true], ['docs', false]],
    packages: [['shop', true], ['util', false]],
    classes: [['Cart (2/1/0)', true], ['Price (0/2/0)', true]],
  });
  const red = 'rgb(231, 76, 60)';
  assert.match(await page.$eval('#package-list li.has-failures', (li) => getComputedStyle(li).boxShadow), new RegExp(red.replace(/[()]/g, '\\$&')));
  assert.equal(await page.$eval('#tab-bar .tab.has-failures', (tab) => getComputedStyle(tab, '::before').backgroundColor), red);
  await page.close();
});

test('tabs follow the module list on every load, whatever order the data scripts arrive in', async (t) => {
  const dir = timedReport();
  const server = await h.serve(dir);
  t.after(() => server.close());
  const orders = [
    { 'data.shop.jsonp': 300, 'data.api.jsonp': 150 },
    { 'data.api.jsonp': 300, 'data.docs.jsonp': 150 },
    { 'data.docs.jsonp': 300, 'data.shop.jsonp': 150 },
    { 'data.shop.jsonp': 150, 'viewer.js': 400 },
    {},
  ];
  const seen = [];
  for (const delays of orders) {
    server.delays = delays;
    const page = await h.newPage(browser);
    await h.open(page, server.url());
    await page.waitForFunction(() => document.querySelectorAll('#tab-bar .tab').length === 3);
    seen.push((await h.snapshot(page)).tabs);
    await page.close();
  }
  assert.deepEqual(seen, orders.map(() => ['*shop', 'api', 'docs']));
});

test('the search finds classes in every module, grouped by module, and narrows the failures view', async () => {
  const page = await openAt(timedReport(), '#?tab=docs');
  await page.fill('#search', 'price');
  const results = await page.evaluate(() => ({
    head: document.querySelector('.search-results-head').textContent,
    groups: Array.from(document.querySelectorAll('.search-module'), (g) => [
      g.querySelector('.search-module-head').innerText,
      ...Array.from(g.querySelectorAll('li'), (li) => li.innerText),
    ]),
  }));
  assert.deepEqual(results, {
    head: '2 classes match in 2 modules',
    groups: [['shop 1 class', 'Price shop'], ['api 1 class', 'Price API api']],
  });
  // The tab on show has none, and says so.
  assert.deepEqual([(await h.snapshot(page)).packages, await page.textContent('#search-count')], [[], 'No matches']);
  await page.click('#search-results >> text=Price API');
  const opened = await h.snapshot(page);
  assert.deepEqual([opened.hash, opened.tabs, opened.classes, opened.view.split('\n')[1]],
    ['#?tab=api&pkg=api&cls=PriceApiTests&q=price', ['shop', '*api', 'docs'], ['*Price API (1/1/0)'], 'Price API']);
  await page.click('#failures-button');
  await h.settle(page);
  assert.deepEqual(await page.$$eval('.failure-method', (els) => els.map((el) => el.textContent)), ['TestPrice', 'TestDeep', 'put_price']);
  assert.equal(await page.textContent('.failures-summary'), '3 of 4 failed match the search');
  await page.fill('#search', 'zzz');
  assert.equal(await page.textContent('.search-results-head'), 'No class matches in any module');
  assert.deepEqual(await page.$$eval('.failure', (els) => els.length), 0);
  await page.fill('#search', '');
  assert.equal(await page.isVisible('#search-results'), false);
  assert.equal(await page.$$eval('.failure', (els) => els.length), 4);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('the package totals stand each under its own header', async () => {
  const page = await openAt(timedReport(), '#?tab=shop&pkg=shop');
  const cells = await page.evaluate(() => {
    const table = document.querySelector('#class-view table');
    const heads = Array.from(table.querySelectorAll('th'), (th) => th.getBoundingClientRect());
    return Array.from(table.querySelectorAll('tbody td'), (td, i) => {
      const box = td.getBoundingClientRect();
      return [td.className, td.textContent, box.left === heads[i].left && box.right === heads[i].right];
    });
  });
  assert.deepEqual(cells, [
    ['status-badge status-passed', '2', true],
    ['status-badge status-failed', '3', true],
    ['status-badge status-skipped', '0', true],
  ]);
  await page.close();
});
