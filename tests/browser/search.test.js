// The search field, the status filter, the keyboard keys and the drawing of
// long lists: what the lists show for each query and status, the hash that
// keeps them, and lists that are complete once drawing ends. Also writes a
// screenshot of a search in progress.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
let dir;

before(async () => {
  browser = await h.launchBrowser();
  dir = h.buildReport({
    python: [
      h.perClass('shop', 'CartTests', 'Cart', [h.method('add', true), h.method('pay', false, { exceptionText: 'no money' })]),
      h.perClass('shop', 'PayTests', 'Payment', [h.method('refund', true)]),
      h.perClass('shop', 'WishTests', 'Wish list', [h.method('later')]),
      h.perClass('auth', 'LoginTests', 'Login', [h.method('login', true), h.method('logout', false)]),
      h.perClass('auth', 'TokenTests', 'Token', [h.method('expires')]),
      h.perClass('billing', 'InvoiceTests', 'Invoice', [h.method('totals', true)]),
    ],
  });
});
after(async () => { await browser.close(); });

const openAt = (hash = '') => h.openAt(browser, dir, hash);

async function searchState(page) {
  const shown = await h.snapshot(page);
  return {
    packages: shown.packages,
    classes: shown.classes,
    count: await page.textContent('#search-count'),
    hash: shown.hash,
  };
}

test('typing narrows the package and class lists, case-insensitive, and counts the matches', async (t) => {
  const cases = [
    { query: 'PAY', want: { packages: ['*shop'], classes: ['Payment (1/0/0)'], count: '1 match' } },
    { query: 'tests', want: { packages: ['auth', 'billing', '*shop'], classes: ['Cart (1/1/0)', 'Payment (1/0/0)', 'Wish list (0/0/1)'], count: '6 matches' } },
    { query: 'sh', want: { packages: ['*shop'], classes: ['Cart (1/1/0)', 'Payment (1/0/0)', 'Wish list (0/0/1)'], count: '3 matches' } },
    { query: 'list', want: { packages: ['*shop'], classes: ['Wish list (0/0/1)'], count: '1 match' } },
    { query: 'login', want: { packages: ['auth'], classes: [], count: '1 match' } },
    // Nothing among package, class and display names: method names.
    { query: 'refund', want: { packages: ['*shop'], classes: ['Payment (1/0/0)'], count: '1 match by method name' } },
    { query: 'zzz', want: { packages: [], classes: [], count: 'No matches' } },
    { query: '', want: { packages: ['auth', 'billing', '*shop'], classes: ['Cart (1/1/0)', 'Payment (1/0/0)', 'Wish list (0/0/1)'], count: '' } },
  ];
  const page = await openAt('#?tab=python-tests&pkg=shop');
  for (const c of cases) {
    await t.test(c.query || '(empty)', async () => {
      await page.fill('#search', c.query);
      const query = c.query === '' ? '' : `&q=${encodeURIComponent(c.query)}`;
      assert.deepEqual(await searchState(page), { ...c.want, hash: `#?tab=python-tests&pkg=shop${query}` });
    });
  }
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('the status filter narrows the class list and the summary table', async (t) => {
  const cases = [
    { status: 'Failed', key: 'failed', classes: ['Login (1/1/0)'], rows: ['Login'] },
    { status: 'Skipped', key: 'skipped', classes: ['Token (0/0/1)'], rows: ['Token'] },
    { status: 'Passed', key: 'passed', classes: ['Login (1/1/0)'], rows: ['Login'] },
    { status: 'All', key: '', classes: ['Login (1/1/0)', 'Token (0/0/1)'], rows: ['Login', 'Token'] },
  ];
  const page = await openAt('#?tab=python-tests&pkg=auth');
  for (const c of cases) {
    await t.test(c.status, async () => {
      await page.click(`#status-filter >> text=${c.status}`);
      const shown = await h.snapshot(page);
      assert.deepEqual({
        hash: shown.hash,
        classes: shown.classes,
        rows: await page.$$eval('#class-view table:last-of-type tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent)),
        totals: await page.$$eval('#class-view .status-badge', (tds) => tds.map((td) => td.textContent)),
        active: await page.textContent('#status-filter .active'),
      }, {
        hash: `#?tab=python-tests&pkg=auth${c.key === '' ? '' : `&status=${c.key}`}`,
        classes: c.classes,
        rows: c.rows,
        totals: ['1', '1', '1'],
        active: c.status,
      });
    });
  }
  await page.close();
});

test('reload and browser history restore the query and the filter', async () => {
  const page = await openAt('#?tab=python-tests&pkg=shop');
  await page.fill('#search', 'Ca');
  await page.fill('#search', 'Car');
  await page.click('#status-filter >> text=Failed');
  await page.click('#class-list >> text=Cart');
  const filtered = await searchState(page);
  assert.deepEqual(filtered, {
    packages: ['*shop'],
    classes: ['*Cart (1/1/0)'],
    count: '1 match',
    hash: '#?tab=python-tests&pkg=shop&cls=CartTests&q=Car&status=failed',
  });
  await page.reload();
  await h.settle(page);
  assert.deepEqual(await searchState(page), filtered);
  assert.deepEqual(await page.$eval('#search', (s) => s.value), 'Car');
  // Typing stays within one history entry: back goes to the filter, then
  // to the search, then to the page before it.
  const back = [];
  for (let i = 0; i < 3; i++) {
    await page.goBack();
    const shown = await searchState(page);
    back.push([shown.hash, await page.$eval('#search', (s) => s.value), await page.textContent('#status-filter .active')]);
  }
  assert.deepEqual(back, [
    ['#?tab=python-tests&pkg=shop&q=Car&status=failed', 'Car', 'Failed'],
    ['#?tab=python-tests&pkg=shop&q=Car', 'Car', 'All'],
    ['#?tab=python-tests&pkg=shop', '', 'All'],
  ]);
  assert.deepEqual((await searchState(page)).classes, ['Cart (1/1/0)', 'Payment (1/0/0)', 'Wish list (0/0/1)']);
  await page.goForward();
  await page.goForward();
  assert.deepEqual((await searchState(page)).classes, ['Cart (1/1/0)']);
  await page.close();
});

test('keys: / and Escape for the search, n and p through failures, Escape for the panel, ? for help', async () => {
  const page = await openAt('#?tab=python-tests&pkg=billing');
  const hash = async () => (await h.snapshot(page)).hash;
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'search');
  await page.keyboard.type('tok');
  assert.deepEqual((await searchState(page)).packages, ['auth']);
  // Keys typed into the field are text, not commands.
  await page.keyboard.type('n');
  assert.equal(await page.$eval('#search', (s) => s.value), 'tokn');
  await page.keyboard.press('Escape');
  assert.deepEqual([await page.$eval('#search', (s) => s.value), await hash()], ['', '#?tab=python-tests&pkg=billing']);
  await page.click('#class-view h1');
  // Failures in order: auth LoginTests logout, shop CartTests pay; the
  // billing package comes between them.
  const steps = [];
  for (const key of ['n', 'n', 'n', 'p', 'p']) {
    await page.keyboard.press(key);
    steps.push(await hash());
  }
  assert.deepEqual(steps, [
    '#?tab=python-tests&pkg=shop&cls=CartTests&method=pay',
    '#?tab=python-tests&pkg=auth&cls=LoginTests&method=logout',
    '#?tab=python-tests&pkg=shop&cls=CartTests&method=pay',
    '#?tab=python-tests&pkg=auth&cls=LoginTests&method=logout',
    '#?tab=python-tests&pkg=shop&cls=CartTests&method=pay',
  ]);
  await page.click('.methodError .error');
  assert.equal(await page.$eval('#modal', (m) => m.className), '');
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#modal', (m) => m.className), 'dormant');
  await page.keyboard.press('?');
  assert.deepEqual(await page.$eval('#help', (el) => [el.className, el.innerText.split('\n').filter(Boolean)]), ['', [
    'Keyboard keys', '\u00D7',
    'n\tnext failure',
    'p\tprevious failure',
    '/\tsearch packages and classes',
    'Esc\tclear the search, close the details panel or this help',
    '?\tshow or hide this help',
  ]]);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#help', (el) => el.className), 'dormant');
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('long lists are drawn in full and in order; summary rows come as the page scrolls', async () => {
  const count = 1500;
  const names = Array.from({ length: count }, (_, i) => `C${String(i).padStart(4, '0')}`);
  const big = h.buildReport({
    python: names.map((n, i) => h.perClass('big', n, n, [h.method('m', i % 3 === 0 ? false : true)])),
  }, 'long');
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(big));
  await page.waitForFunction((n) => document.querySelectorAll('#class-list li').length === n, count);
  assert.deepEqual(await page.$$eval('#class-list li', (lis) => lis.map((li) => li.getAttribute('data-cls'))), names);
  const rows = () => page.$$eval('#class-view table:last-of-type tbody tr', (trs) => trs.length);
  assert.equal(await rows(), 200);
  while (await rows() < count) {
    const before = await rows();
    await page.$eval('#content', (c) => { c.scrollTop = c.scrollHeight; });
    await page.waitForFunction((n) => document.querySelectorAll('#class-view table:last-of-type tbody tr').length > n, before);
  }
  assert.deepEqual(await page.$$eval('#class-view table:last-of-type tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent)), names);
  await page.close();
  // A class entry beyond the first chunk is marked when drawn.
  const opened = await h.newPage(browser);
  await h.open(opened, h.fileUrl(big, '#?tab=python-tests&pkg=big&cls=C1400'));
  await opened.waitForFunction((n) => document.querySelectorAll('#class-list li').length === n, count);
  assert.deepEqual(await opened.$$eval('#class-list li.active', (lis) => lis.map((li) => li.textContent)), ['C1400 (1/0/0)']);
  await opened.close();
});

test('a search in progress with the passed filter, as its screenshot shows it', async () => {
  const page = await openAt('#?tab=python-tests&pkg=shop');
  await page.keyboard.press('/');
  await page.keyboard.type('pa');
  await page.click('#status-filter >> text=Passed');
  await page.focus('#search');
  const file = path.join(h.repoRoot, 'build', 'artifacts', 'viewer-search.png');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await page.screenshot({ path: file });
  assert.deepEqual(await searchState(page), {
    packages: ['*shop'],
    classes: ['Payment (1/0/0)'],
    count: '1 match',
    hash: '#?tab=python-tests&pkg=shop&q=pa&status=passed',
  });
  assert.equal(await page.inputValue('#search'), 'pa');
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
