// The failures view: its count in the toolbar, the failed methods grouped by
// module, package and class with their failure texts, links that bring a
// method into view, a report without failures, markup in names and failure
// texts, and the hash that brings the view back. Also writes a screenshot of
// the view over two modules.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

// Sixty methods, the failed one far down the page.
const long = Array.from({ length: 60 }, (_, i) => h.method(`step${i}`, i === 50 ? false : true,
  i === 50 ? { exceptionText: 'timeout after 30 s\n  at wait.py:7' } : {}));

const python = [
  h.perClass('shop', 'CartTests', 'Cart', [
    h.method('add', true),
    h.method('pay', false, { displayName: 'pays by card', exceptionText: 'expected 402, got 500\n  at pay.py:12' }),
    h.method('drop'),
  ]),
  h.perClass('auth', 'LoginTests', 'Login', [
    h.method('login', false, { exceptionText: 'first line\nsecond line' }),
    h.method('logout', false),
  ]),
  h.perClass('auth', 'GreenTests', 'Green', [h.method('ok', true)]),
  h.perClass('shop', 'LongTests', 'Long', long),
];

const openAt = (dir, hash = '') => h.openAt(browser, dir, hash);

async function lines(page) {
  return (await h.snapshot(page)).view.split('\n').filter((l) => l.trim() !== '');
}

test('the failures view lists every failed method, grouped by package and class', async () => {
  const dir = h.buildReport({ python });
  const page = await openAt(dir);
  assert.deepEqual(await page.$eval('#failures-button', (b) => [b.textContent, b.className]), ['4 failed', 'has-failures']);
  await page.click('#failures-button');
  const shown = await h.snapshot(page);
  assert.equal(shown.hash, '#?tab=python-tests&view=failures');
  // The lists stay as they were; the view replaces the prompt.
  assert.deepEqual([shown.packages, shown.classes], [['auth', 'shop'], []]);
  assert.deepEqual(await lines(page), [
    'Failures',
    '4 failed',
    'auth',
    'Login',
    // Each failure shows its text, every line of it, without a click.
    'login', 'first line', 'second line',
    'logout',
    'shop',
    'Cart',
    'pays by card', 'expected 402, got 500', '  at pay.py:12',
    'Long',
    'step50', 'timeout after 30 s', '  at wait.py:7',
  ]);
  assert.deepEqual(await page.$$eval('.failure-link', (links) => links.map((a) => a.getAttribute('href'))), [
    '#?tab=python-tests&pkg=auth&cls=LoginTests&method=login',
    '#?tab=python-tests&pkg=auth&cls=LoginTests&method=logout',
    '#?tab=python-tests&pkg=shop&cls=CartTests&method=pay',
    '#?tab=python-tests&pkg=shop&cls=LongTests&method=step50',
  ]);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a failure link opens the class page with its method in view, highlighted for a moment', async () => {
  const dir = h.buildReport({ python });
  const page = await openAt(dir, '#?tab=python-tests&view=failures');
  await page.click('.failure-link >> text=step50');
  const shown = await h.snapshot(page);
  assert.equal(shown.hash, '#?tab=python-tests&pkg=shop&cls=LongTests&method=step50');
  assert.deepEqual([shown.packages, shown.classes], [['auth', '*shop'], ['Cart (1/1/1)', '*Long (59/1/0)']]);
  const heading = () => page.evaluate(() => {
    const el = document.querySelectorAll('.method-heading')[50];
    const box = el.getBoundingClientRect();
    const view = document.getElementById('content').getBoundingClientRect();
    return { name: el.innerText, flash: el.classList.contains('flash'), inView: box.top >= view.top && box.bottom <= view.bottom };
  });
  assert.deepEqual(await heading(), { name: 'Failed\nstep50', flash: true, inView: true });
  await page.waitForFunction(() => !document.querySelector('.method-heading.flash'), null, { timeout: 5000 });
  // The class page itself is the one a class click draws.
  const clicked = await openAt(dir, '#?tab=python-tests&pkg=shop&cls=LongTests');
  assert.equal(await page.innerHTML('#class-view'), await clicked.innerHTML('#class-view'));
  await clicked.close();
  await page.close();
});

test('a long class page is complete once drawn, and a failure far down it is brought into view at once', async () => {
  const methods = Array.from({ length: 250 }, (_, i) => h.method(`m${i}`, i !== 230, i === 230 ? { exceptionText: 'late' } : {}));
  const dir = h.buildReport({ python: [h.perClass('p', 'ManyTests', 'Many', methods)] });
  const page = await openAt(dir, '#?tab=python-tests&pkg=p&cls=ManyTests&method=m230');
  assert.equal(await page.$eval('.method-heading.flash', (el) => el.innerText), 'Failed\nm230');
  await page.waitForFunction(() => document.querySelectorAll('.method-heading').length === 250);
  await h.settle(page);
  assert.deepEqual(await page.$$eval('.method-heading strong', (els) => els.map((el) => el.textContent)), methods.map((m) => m.methodName));
  await page.click('.methodError .error');
  assert.equal(await page.textContent('#modal-slot-other .modal-slot-header span'), 'm230 - Error - Error');
  await page.close();
});

test('several modules: the count covers all of them and the view names the module of each failure', async () => {
  const dir = h.buildReport({
    python: python.slice(0, 1),
    shell: [h.perClass('shell-tests', 'deploy', 'deploy', [h.method('up', false, { exceptionText: 'exit 1' }), h.method('down', true)])],
  });
  // Modules follow the module list, also when its first one arrives last.
  const server = await h.serve(dir, { 'data.python-tests.jsonp': 150 });
  const page = await h.newPage(browser);
  await h.open(page, server.url('#?tab=shell-tests&pkg=shell-tests'));
  assert.equal(await page.textContent('#failures-button'), '2 failed');
  await page.click('#failures-button');
  assert.equal((await h.snapshot(page)).hash, '#?tab=shell-tests&view=failures');
  assert.deepEqual(await lines(page), [
    'Failures',
    '2 failed in 2 modules',
    'python-tests',
    'shop',
    'Cart',
    'pays by card', 'expected 402, got 500', '  at pay.py:12',
    'shell-tests',
    'shell-tests',
    'deploy',
    'up', 'exit 1',
  ]);
  await page.click('.failure-link >> text=pays by card');
  const shown = await h.snapshot(page);
  assert.equal(shown.hash, '#?tab=python-tests&pkg=shop&cls=CartTests&method=pay');
  assert.deepEqual(shown.tabs, ['*python-tests', 'shell-tests']);
  await page.close();
  await server.close();
});

test('a report without failures says so', async () => {
  const dir = h.buildReport({ python: [h.perClass('auth', 'GreenTests', 'Green', [h.method('ok', true), h.method('later')])] });
  const page = await openAt(dir);
  assert.deepEqual(await page.$eval('#failures-button', (b) => [b.textContent, b.className]), ['0 failed', '']);
  await page.click('#failures-button');
  assert.deepEqual(await lines(page), ['Failures', 'No failures: no method failed.']);
  await page.keyboard.press('n');
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&view=failures');
  await page.close();
});

test('markup in names and failure texts shows as text and never runs', async () => {
  const payload = (tag) => `<img src=x onerror="window.__pwned='${tag}'"><script>window.__pwned='${tag}'</script>&amp;"`;
  const dir = h.buildReport({
    python: [h.perClass(payload('pkg'), payload('cls'), payload('display'), [
      h.method(payload('method'), false, { displayName: payload('method display'), exceptionText: payload('text') }),
    ])],
  });
  const page = await openAt(dir, '#?tab=python-tests&view=failures');
  assert.deepEqual(await lines(page), ['Failures', '1 failed', payload('pkg'), payload('display'),
    payload('method display'), payload('text')]);
  await page.click('.failure-link');
  assert.equal(await page.textContent('.method-heading strong'), payload('method display'));
  await page.fill('#search', payload('query'));
  await page.fill('#search', '<img');
  assert.deepEqual((await h.snapshot(page)).packages, ['*' + payload('pkg')]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.evaluate(() => document.querySelectorAll('img, #class-view script, #sidebar script').length), 0);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('reload and browser history bring the failures view back', async () => {
  const dir = h.buildReport({ python });
  const page = await openAt(dir, '#?tab=python-tests&pkg=auth');
  await page.click('#failures-button');
  const view = await h.snapshot(page);
  await page.reload();
  await h.settle(page);
  assert.deepEqual(await h.snapshot(page), { ...view, packages: ['auth', 'shop'], classes: [] });
  await page.click('.failure-link >> text=logout');
  await page.goBack();
  assert.deepEqual((await lines(page)).slice(0, 2), ['Failures', '4 failed']);
  await page.goBack();
  const back = await h.snapshot(page);
  assert.deepEqual([back.hash, back.view.split('\n')[1]], ['#?tab=python-tests&pkg=auth', 'Package: auth']);
  await page.goForward();
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&view=failures');
  assert.deepEqual((await lines(page)).slice(0, 2), ['Failures', '4 failed']);
  await page.goForward();
  assert.equal((await h.snapshot(page)).view.split('\n')[1], 'Login');
  await page.close();
});

test('the failures view over two modules, as its screenshot shows it', async () => {
  const dir = h.buildReport({
    python: [...python, h.perClass('shop.checkout', 'CheckoutTests', 'Checkout', [
      h.method('test_rejects_expired_card', false, {
        displayName: 'rejects an expired card',
        exceptionText: 'AssertionError: expected status 402, got 500 while paying with a card that expired in January 2020\n  at checkout.py:88',
      }),
    ])],
    shell: [h.perClass('shell-tests', 'deploy', 'deploy', [h.method('rolls back on error', false, { exceptionText: 'exit status 3: rollback script not found' })])],
  });
  const page = await openAt(dir, '#?tab=python-tests&view=failures');
  const file = path.join(h.repoRoot, 'build', 'artifacts', 'viewer-failures.png');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await page.screenshot({ path: file });
  assert.deepEqual(await lines(page), [
    'Failures',
    '6 failed in 2 modules',
    'python-tests',
    'auth',
    'Login',
    'login',
    'first line',
    'second line',
    'logout',
    'shop',
    'Cart',
    'pays by card',
    'expected 402, got 500',
    '  at pay.py:12',
    'Long',
    'step50',
    'timeout after 30 s',
    '  at wait.py:7',
    'shop.checkout',
    'Checkout',
    'rejects an expired card',
    'AssertionError: expected status 402, got 500 while paying with a card that expired in January 2020',
    '  at checkout.py:88',
    'shell-tests',
    'shell-tests',
    'deploy',
    'rolls back on error',
    'exit status 3: rollback script not found',
  ]);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
