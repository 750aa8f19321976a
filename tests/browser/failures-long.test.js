// A failures view longer than its first drawing: 800 failures, drawn 200
// at once and the rest in later chunks, with chunk edges inside a class.
// The list once drawn has every heading once, where the one before an
// entry differs, also at a chunk's edge and where new failures end; links
// and "show all" of entries drawn late act on their own failure; and the
// search narrows the list to entries that the first chunk never held.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

// Packages a and b of ten classes each, every class 40 failed methods; the
// last method of a class has a text of 10 lines, more than the view shows.
const kMethods = 40;
const classes = [];
for (const pkg of ['a', 'b']) {
  for (let c = 0; c < 10; c++) {
    const name = `${pkg.toUpperCase()}${c}`;
    classes.push({ pkg, name, methods: Array.from({ length: kMethods }, (_, m) => `m${m}`) });
  }
}
const records = classes.map((c) => h.perClass(c.pkg, `${c.name}Tests`, c.name, c.methods.map((m, i) =>
  h.method(m, false, { exceptionText: i === kMethods - 1 ? Array.from({ length: 10 }, (_, l) => `line ${l}`).join('\n') :
    `${c.name} ${m} failed` }))));
const failures = classes.flatMap((c) => c.methods.map((m) => ({ pkg: c.pkg, cls: c.name, method: m })));

// The headings and method names that a list of failures shows, in order:
// a section starts its headings afresh, a package heading where the
// package changes, a class heading where the class changes.
function expected(sections) {
  const out = [];
  for (const { title, list } of sections) {
    if (title !== null) out.push(`== ${title}`);
    list.forEach((f, i) => {
      const before = list[i - 1];
      if (before === undefined || before.pkg !== f.pkg) out.push(`# ${f.pkg}`);
      if (before === undefined || before.pkg !== f.pkg || before.cls !== f.cls) out.push(`## ${f.cls}`);
      out.push(f.method);
    });
  }
  return out;
}

// Waits until the failures view holds n entries, then reads its headings
// and method names as expected() writes them.
async function shown(page, n) {
  await page.waitForFunction((count) => document.querySelectorAll('.failure-link').length === count, n);
  await h.settle(page);
  return page.$$eval('.failure-section, .failure-package, .failure-class, .failure-method', (els) => els.map((el) =>
    (el.classList.contains('failure-section') ? '== ' : el.classList.contains('failure-package') ? '# ' :
      el.classList.contains('failure-class') ? '## ' : '') + el.textContent));
}

test('a long failures list is drawn whole, each heading once, and late entries act on their own failure', async () => {
  const dir = h.buildReport({ python: records });
  const page = await h.openAt(browser, dir, '#?tab=python-tests&view=failures');
  assert.deepEqual(await shown(page, failures.length), expected([{ title: null, list: failures }]));
  // Each entry is numbered by its place, drawn early or late.
  assert.deepEqual(await page.$$eval('.failure-link', (links) => links.map((a) => Number(a.getAttribute('data-failure')))),
    failures.map((f, i) => i));
  // The last method of B7, far past the first chunk, expands its own text.
  const more = '.failure-more[data-failure="719"]';
  assert.equal(await page.textContent(more), 'show all 10 lines');
  await page.click(more);
  assert.equal(await page.$eval(more, (b) => b.parentNode.querySelector('.failure-text').textContent),
    Array.from({ length: 10 }, (_, l) => `line ${l}`).join('\n'));
  await page.click('.failure-link[data-failure="750"]');
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&pkg=b&cls=B8Tests&method=m30');
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('the search narrows a long failures list to entries past its first chunk', async () => {
  const dir = h.buildReport({ python: records });
  const page = await h.openAt(browser, dir, '#?tab=python-tests&view=failures');
  await shown(page, failures.length);
  await page.fill('#search', 'b9');
  const b9 = failures.filter((f) => f.cls === 'B9');
  assert.deepEqual(await shown(page, b9.length), expected([{ title: null, list: b9 }]));
  assert.equal(await page.textContent('.failures-summary'), `${b9.length} of ${failures.length} failed match the search`);
  await page.click(`.failure-link[data-failure="${b9.length - 1}"]`);
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&pkg=b&cls=B9Tests&method=m39&q=b9');
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('new failures first: the other failures start their headings afresh in a later chunk', async () => {
  const dir = h.buildReport({ python: records });
  // A1 and B0 to B5 fail for the first time: 280 new failures, so the
  // other failures begin inside the second chunk.
  const isNew = (f) => f.cls === 'A1' || (f.pkg === 'b' && Number(f.cls.slice(1)) <= 5);
  h.writeHistory(dir, {
    version: 1,
    runs: [
      { time: '2026-12-16T10:00:00Z', label: 'build 11', passed: 280, failed: 520, skipped: 0, modules: { 'python-tests': [280, 520, 0] } },
      { time: '2026-12-17T10:00:00Z', label: 'build 12', passed: 0, failed: 800, skipped: 0, modules: { 'python-tests': [0, 800, 0] } },
    ],
    removed: 0,
    counts: { newFailures: 280, stillFailing: 520, fixed: 0, flaky: 0, new: 0, slower: 0 },
    methods: failures.map((f) => ({
      module: 'python-tests', class: `${f.pkg}.${f.cls}Tests`, method: f.method,
      marks: [isNew(f) ? 'new-failure' : 'still-failing'], outcomes: isNew(f) ? 'PF' : 'FF',
    })),
  });
  const page = await h.openAt(browser, dir, '#?tab=python-tests&view=failures&order=new');
  await page.waitForSelector('.history-mark');
  assert.deepEqual(await shown(page, failures.length), expected([
    { title: 'New failures', list: failures.filter(isNew) },
    { title: 'Other failures', list: failures.filter((f) => !isNew(f)) },
  ]));
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
