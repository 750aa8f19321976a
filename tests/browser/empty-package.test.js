// Classes without a package, as googletest, Criterion, meson and many other
// runners name them, beside classes of named packages: the package without
// a name is an entry of the sidebar like any other, its hash names it with
// an empty value, and every link to one of its classes opens that class.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
let dir;

// One run's JUnit file: a class named as its suite without a dot has no
// package, as googletest and Criterion write them; the two named with dots
// have one. In the second run Positive/0 failed, in the third TotalMismatch
// fails.
function junit(run) {
  const failure = (failed) => (failed ? '<failure message="wrong">wrong</failure>' : '');
  return `<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="AllTests">
  <testsuite name="CartTest">
    <testcase classname="CartTest" name="AddsItem" time="0.004"/>
    <testcase classname="CartTest" name="TotalMismatch" time="0.250">${failure(run === 3)}</testcase>
  </testsuite>
  <testsuite name="PriceTest">
    <testcase classname="PriceTest" name="Positive/0" time="0.900">${failure(run === 2)}</testcase>
    <testcase classname="PriceTest" name="Positive/1" time="0.002"/>
  </testsuite>
  <testsuite name="shop.CheckoutTests">
    <testcase classname="shop.CheckoutTests" name="Pays" time="0.001"><failure message="declined">declined</failure></testcase>
  </testsuite>
  <testsuite name="util.StrTests">
    <testcase classname="util.StrTests" name="Upper" time="0.001"/>
  </testsuite>
</testsuites>
`;
}

// Three runs through import and report with a history, so that the
// overview's history lists name classes of the empty package too.
before(async () => {
  browser = await h.launchBrowser();
  dir = h.tempDir('empty-package');
  const xml = path.join(dir, 'results.xml');
  const history = path.join(dir, 'runs.json');
  for (const run of [1, 2, 3]) {
    fs.writeFileSync(xml, junit(run));
    execFileSync(h.ruvBinary(), ['import', '-dir', dir, '-module', 'gtest', '-replace', xml]);
    execFileSync(h.ruvBinary(), ['report', '-dir', dir, '-history', history, '-label', `run ${run}`]);
  }
  fs.rmSync(xml);
});
after(async () => { await browser.close(); });

const openAt = (hash = '') => h.openAt(browser, dir, hash);

const prompt = 'Select a package and class to view results.';
const packageView = '← Back to packages | Package: (no package) | Passed\tFailed\tSkipped';
const cartView = '← | CartTest | (no package)';
const classes = ['CartTest (1/1/0)', 'PriceTest (2/0/0)'];

// The hash, the lists with their active entries, and the content area's
// first lines.
async function state(page) {
  const shown = await h.snapshot(page);
  return { hash: shown.hash, packages: shown.packages, classes: shown.classes,
    view: shown.view.split('\n').slice(0, 3).join(' | ') };
}

test('the package without a name is an entry that can be seen and opened, and its hash names it', async () => {
  const page = await openAt();
  assert.deepEqual(await state(page),
    { hash: '', packages: ['(no package)', 'shop', 'util'], classes: [], view: prompt });
  // It stands in the list as tall as any other entry, set apart as a
  // stand-in for a name; the data still names the empty package.
  const entries = await page.$$eval('#package-list li', (lis) => lis.map((li) => ({
    pkg: li.getAttribute('data-pkg'), height: li.getBoundingClientRect().height,
    placeholder: li.querySelector('.no-package') !== null,
  })));
  assert.deepEqual(entries.map((e) => [e.pkg, e.placeholder]), [['', true], ['shop', false], ['util', false]]);
  assert.ok(entries[0].height > 0 && entries[0].height === entries[1].height, `heights ${entries.map((e) => e.height)}`);

  const steps = [
    ['#package-list li[data-pkg=""]',
      { hash: '#?tab=gtest&pkg=', packages: ['*(no package)', 'shop', 'util'], classes, view: packageView }],
    ['#class-list >> text=CartTest',
      { hash: '#?tab=gtest&pkg=&cls=CartTest', packages: ['*(no package)', 'shop', 'util'],
        classes: ['*CartTest (1/1/0)', classes[1]], view: cartView }],
    ['#class-list >> text=PriceTest',
      { hash: '#?tab=gtest&pkg=&cls=PriceTest', packages: ['*(no package)', 'shop', 'util'],
        classes: [classes[0], '*PriceTest (2/0/0)'], view: '← | PriceTest | (no package)' }],
    ['#package-list >> text=shop',
      { hash: '#?tab=gtest&pkg=shop', packages: ['(no package)', '*shop', 'util'],
        classes: ['CheckoutTests (0/1/0)'], view: '← Back to packages | Package: shop | Passed\tFailed\tSkipped' }],
  ];
  const seen = [];
  for (const [selector, want] of steps) {
    await page.click(selector);
    const shown = await state(page);
    assert.deepEqual(shown, want, `after ${selector}`);
    seen.push(shown);
  }
  // Back walks the same views in turn; a reload of each shows it again.
  for (const want of seen.slice(0, -1).reverse()) {
    await page.goBack();
    assert.deepEqual(await state(page), want, `back to ${want.hash}`);
    await page.reload();
    await h.settle(page);
    assert.deepEqual(await state(page), want, `reload of ${want.hash}`);
  }
  // The back links lead from its class to it and from it to the overview.
  await h.open(page, h.fileUrl(dir, '#?tab=gtest&pkg=&cls=CartTest'));
  await page.click('#back-link');
  assert.deepEqual((await state(page)).view, packageView);
  await page.click('#back-link');
  assert.deepEqual((await state(page)).view, prompt);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a hash with an empty package value opens it; one without the key opens no package', async (t) => {
  const cases = [
    { name: 'the package', hash: '#?tab=gtest&pkg=', view: packageView, active: '(no package)' },
    { name: 'a class of it', hash: '#?tab=gtest&pkg=&cls=CartTest', view: cartView, active: '(no package)' },
    { name: 'a class and method', hash: '#?tab=gtest&pkg=&cls=CartTest&method=TotalMismatch', view: cartView,
      active: '(no package)', flashed: 'TotalMismatch' },
    { name: 'the package with a status', hash: '#?tab=gtest&pkg=&status=failed', view: packageView,
      active: '(no package)' },
    { name: 'no package key', hash: '#?tab=gtest', view: prompt, active: null },
    { name: 'a class without a package key', hash: '#?tab=gtest&cls=CartTest', view: prompt, active: null },
    { name: 'a named package', hash: '#?tab=gtest&pkg=util',
      view: '← Back to packages | Package: util | Passed\tFailed\tSkipped', active: 'util' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openAt(c.hash);
      const shown = await state(page);
      assert.deepEqual([shown.hash, shown.view], [c.hash, c.view]);
      assert.equal(shown.packages.find((p) => p.startsWith('*')) ?? null, c.active === null ? null : `*${c.active}`);
      if (c.flashed) {
        assert.equal(await page.textContent('.method-heading.flash strong'), c.flashed);
      }
      assert.deepEqual(page.scriptErrors, []);
      await page.close();
    });
  }
});

// Follows a link of the page and reads where it led.
async function follow(page, selector) {
  const href = await page.getAttribute(selector, 'href');
  await page.click(selector);
  const shown = await state(page);
  return { href, hash: shown.hash, view: shown.view, active: shown.packages.find((p) => p.startsWith('*')) };
}

test('every link to a class without a package opens it: failures, search, slowest and history', async (t) => {
  const cases = [
    { name: 'a failure entry', hash: '#?tab=gtest&view=failures', link: '.failure-link:has-text("TotalMismatch")',
      href: '#?tab=gtest&pkg=&cls=CartTest&method=TotalMismatch' },
    { name: 'a search result', hash: '#?tab=gtest&q=cart', link: '#search-results a:has-text("CartTest")',
      href: '#?tab=gtest&pkg=&cls=CartTest&q=cart' },
    { name: 'the slowest methods', hash: '', link: '.overview-slowest a:has-text("TotalMismatch")',
      href: '#?tab=gtest&pkg=&cls=CartTest&method=TotalMismatch' },
    { name: 'the history lists', hash: '', link: '.history-new-failure ~ tr a:has-text("TotalMismatch")',
      href: '#?tab=gtest&pkg=&cls=CartTest&method=TotalMismatch' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openAt(c.hash);
      const led = await follow(page, c.link);
      assert.deepEqual(led, { href: c.href, hash: c.href, view: cartView, active: '*(no package)' });
      assert.equal(await page.evaluate(() => document.querySelector('.method-heading.flash strong')?.textContent ?? null),
        c.href.includes('method=') ? 'TotalMismatch' : null);
      assert.deepEqual(page.scriptErrors, []);
      await page.close();
    });
  }
});

test('where a package is named beside its class, the empty one reads "(no package)"', async () => {
  const page = await openAt('#?tab=gtest&view=failures');
  assert.deepEqual(await page.$$eval('.failure-package', (els) => els.map((el) => el.textContent)),
    ['(no package)', 'shop']);
  await h.open(page, h.fileUrl(dir, '#?tab=gtest&view=failures&group=cause'));
  await page.$$eval('.cause-heading', (headings) => headings.forEach((el) => el.click()));
  assert.deepEqual([...new Set(await page.$$eval('.cause-where', (els) => els.map((el) => el.textContent)))].sort(),
    ['(no package)', 'shop']);
  await h.open(page, h.fileUrl(dir, '#?tab=gtest&q=price'));
  assert.deepEqual(await page.$$eval('#search-results .search-package', (els) => els.map((el) => el.textContent)),
    ['(no package)']);
  await h.open(page, h.fileUrl(dir, '#?tab=gtest'));
  const slowest = await page.$$eval('.overview-slowest .overview-package', (els) => els.map((el) => el.textContent));
  assert.deepEqual(slowest.slice(0, 2), ['(no package)', '(no package)']);
  assert.deepEqual(await page.$$eval('.history-lists .overview-package', (els) => els.map((el) => el.textContent)),
    ['(no package)', '(no package)', '(no package)']);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a module whose one package has no name opens it, as a module of one named package does', async () => {
  const only = h.buildReport({ kyua: [
    h.perClass('', 'queue', 'queue', [h.method('push', true)]),
    h.perClass('', 'stack', 'stack', [h.method('pop', false, { exceptionText: 'empty' })]),
  ] }, 'only-empty');
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(only));
  assert.deepEqual(await state(page), {
    hash: '#?tab=kyua&pkg=', packages: ['*(no package)'], classes: ['queue (1/0/0)', 'stack (0/1/0)'],
    view: packageView,
  });
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
