// Failures by cause: the informative line and the cause follow the table
// the summary's C++ test reads too (tests/summary/testdata/failure_causes.json),
// and the failures view groups by cause on request: largest group first,
// each opening to its methods, the choice kept in the hash, n and p in the
// order on show.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

const table = JSON.parse(fs.readFileSync(path.join(h.repoRoot, 'tests', 'summary', 'testdata', 'failure_causes.json'), 'utf8')).cases;

async function openAt(dir, hash = '') {
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, hash));
  return page;
}

async function allDrawn(page, selector, n) {
  await page.waitForFunction(([s, count]) => document.querySelectorAll(s).length === count, [selector, n]);
  await h.settle(page);
}

test('the class page shows the line of the shared table for every case', async () => {
  const methods = table.map((c, i) => h.method(`case${i}`, false, { exceptionText: c.text }));
  const dir = h.buildReport({ python: [h.perClass('p', 'TableTests', 'Table', methods)] });
  const page = await openAt(dir, '#?tab=python-tests&pkg=p&cls=TableTests');
  await allDrawn(page, '.method-heading', table.length);
  const shown = await page.$$eval('.method-heading', (headings) => headings.map((el) => {
    const block = el.nextElementSibling;
    const line = block !== null && block.classList.contains('methodError') ? block.querySelector('.failure-line') : null;
    return line === null ? '' : line.textContent;
  }));
  table.forEach((c, i) => assert.equal(shown[i], c.line, `${c.name}: ${JSON.stringify(c.text)}`));
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('grouped by cause, the cases of one cause in the table form one group', async () => {
  const methods = table.map((c, i) => h.method(`case${i}`, false, { exceptionText: c.text }));
  const dir = h.buildReport({ python: [h.perClass('p', 'TableTests', 'Table', methods)] });
  const page = await openAt(dir, '#?tab=python-tests&view=failures&group=cause');
  await page.$$eval('.cause-heading', (headings) => headings.forEach((el) => el.click()));
  await h.settle(page);
  const shown = await page.$$eval('.cause-group', (els) => els.map((el) =>
    Array.from(el.querySelectorAll('.failure-method'), (m) => m.textContent).sort()));
  // The table's own grouping: methods of equal causes, largest first.
  const byCause = new Map();
  table.forEach((c, i) => {
    if (!byCause.has(c.cause)) byCause.set(c.cause, []);
    byCause.get(c.cause).push(`case${i}`);
  });
  const want = [...byCause.values()].sort((a, b) => b.length - a.length).map((names) => names.sort());
  assert.deepEqual(shown.map((names) => names.length), want.map((names) => names.length));
  assert.deepEqual(new Set(shown.map((names) => names.join(' '))), new Set(want.map((names) => names.join(' '))));
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

// Thirty methods in nine classes refused a connection, two compared numbers,
// one failed alone; another module failed alike once.
const refused = (n) => `failure: ConnectionRefusedError: [Errno 111] Connection refused\nat db.py:${n}`;
const python = Array.from({ length: 9 }, (_, c) => h.perClass('db', `Db${c}Tests`, `Db${c}`,
  Array.from({ length: c < 3 ? 4 : 3 }, (_, m) => h.method(`t${m}`, false, { exceptionText: refused(c * 10 + m) }))
    .concat(c === 4 ? [h.method('sum', false, { exceptionText: 'expected 2, got 3' }), h.method('ok', true)] : [])
    .concat(c === 6 ? [h.method('sum', false, { exceptionText: 'expected 5, got 7' })] : [])));
python.push(h.perClass('lone', 'LoneTests', 'Lone', [h.method('only', false, { exceptionText: 'KeyError: \'sku\'' })]));

test('the failures view groups by cause on request and keeps the choice in the hash', async () => {
  const dir = h.buildReport({ python });
  const page = await openAt(dir, '#?tab=python-tests&view=failures');
  const before = (await h.snapshot(page)).view;
  assert.equal(await page.isVisible('#group-by-cause'), true);
  assert.equal(await page.$$eval('.cause-group', (els) => els.length), 0);
  await page.click('#group-by-cause');
  const shown = await h.snapshot(page);
  assert.equal(shown.hash, '#?tab=python-tests&view=failures&group=cause');
  assert.equal(await page.getAttribute('#group-by-cause', 'aria-pressed'), 'true');
  assert.deepEqual(shown.view.split('\n').filter((l) => l.trim() !== ''), [
    'Failures',
    '33 failed \u00B7 3 causes',
    'failure: ConnectionRefusedError: [Errno 111] Connection refused', '30 methods in 9 classes',
    'expected 2, got 3', '2 methods in 2 classes',
    "KeyError: 'sku'", '1 method in 1 class',
  ]);
  // A group opens to its methods, each under its class, with their texts.
  await page.click('.cause-group[data-cause="1"] .cause-heading');
  assert.deepEqual((await page.innerText('.cause-group[data-cause="1"] .cause-entries')).split('\n').filter((l) => l !== ''), [
    'Db4db', 'sum', 'expected 2, got 3', 'Db6db', 'sum', 'expected 5, got 7',
  ]);
  assert.equal(await page.getAttribute('.cause-group[data-cause="1"] .cause-heading', 'aria-expanded'), 'true');
  // An entry opens its class page with the method in view.
  await page.click('.cause-group[data-cause="1"] .failure-link >> text=sum >> nth=1');
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&pkg=db&cls=Db6Tests&method=sum');
  assert.equal(await page.isVisible('#group-by-cause'), false);
  // n and p follow the order on show: after this group the lone failure,
  // then round to the largest group.
  await page.keyboard.press('n');
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&pkg=lone&cls=LoneTests&method=only');
  await page.keyboard.press('n');
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&pkg=db&cls=Db0Tests&method=t0');
  await page.keyboard.press('p');
  await page.keyboard.press('p');
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&pkg=db&cls=Db6Tests&method=sum');
  // Back in history: the grouped view again; the button turns it off.
  await page.goBack();
  await page.goBack();
  await page.goBack();
  await page.goBack();
  await page.goBack();
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&view=failures&group=cause');
  assert.equal(await page.$$eval('.cause-group', (els) => els.length), 3);
  await page.click('#group-by-cause');
  const off = await h.snapshot(page);
  assert.equal(off.hash, '#?tab=python-tests&view=failures');
  assert.equal(off.view, before);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a hash with group=cause opens the grouped view; the search narrows it', async () => {
  const dir = h.buildReport({ python });
  const page = await openAt(dir, '#?tab=python-tests&view=failures&group=cause&q=db6');
  assert.deepEqual((await h.snapshot(page)).view.split('\n').filter((l) => l.trim() !== ''), [
    'Failures',
    '4 of 33 failed match the search \u00B7 2 causes',
    'failure: ConnectionRefusedError: [Errno 111] Connection refused', '3 methods in 1 class',
    'expected 5, got 7', '1 method in 1 class',
  ]);
  // Other pages leave the grouping out of their hashes, and no button shows.
  const other = await openAt(dir, '#?tab=python-tests&pkg=db&cls=Db0Tests&group=cause');
  assert.equal((await h.snapshot(other)).hash, '#?tab=python-tests&pkg=db&cls=Db0Tests&group=cause');
  assert.equal(await other.isVisible('#group-by-cause'), false);
  await other.close();
  // Markup in a cause's line is text.
  const markup = h.buildReport({ python: [h.perClass('p', 'MTests', 'M', [
    h.method('a', false, { exceptionText: '<b>boom</b> 1' }), h.method('b', false, { exceptionText: '<b>boom</b> 2' }),
  ])] });
  const escaped = await openAt(markup, '#?tab=python-tests&view=failures&group=cause');
  assert.equal(await escaped.textContent('.cause-line'), '<b>boom</b> 1');
  assert.equal(await escaped.$('.cause-line b'), null);
  assert.deepEqual([...page.scriptErrors, ...escaped.scriptErrors], []);
  await escaped.close();
  await page.close();
});
