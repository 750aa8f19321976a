// The package summary and the class page: method statuses, steps, the
// clickable blocks with their labels and panel titles, and escaping of every
// text that comes from the data.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

const svg = (colour) => '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60">' +
  `<rect width="120" height="60" fill="${colour}"/></svg>\n`;

// A class with every kind of block, including the fields that only other
// producers write, so its data script is written here.
const rich = h.perClass('shop', 'RichTests', 'Rich', [
  h.method('checkout', false, {
    exceptionText: ['line one', 'line <two>'],
    failedScreenshot: 'failed.svg',
    additionalFailedLogs: { console: 'log text', network: ['a', 'b'] },
    setupData: { user: 'ann' },
    labels: [
      { type: 'GIVEN', text: 'a cart', details: ['two items', 'one coupon'] },
      { type: 'AND', text: 'a user' },
      {
        type: 'THEN',
        text: 'a receipt',
        screenshots: ['receipt.svg', 'failed.svg'],
        screenshotLabels: ['Receipt'],
        screenshotUrls: ['', 'http://127.0.0.1:9/x'],
      },
    ],
    sampleData: { columns: ['item', 'qty'], rows: [['apple', '1'], null, ['pear']] },
  }),
  h.method('browse', true, { displayName: '' }),
  h.method('later', undefined, { additionalFailedLogs: { unseen: 'no block without an error' } }),
], {
  exceptionText: 'class broke\nat line 2',
  setupData: { b: '2', a: '1' },
  failedScreenshot: 'failed.svg',
});
const nameless = h.perClass('shop', 'NamelessTests', '', [h.method('m', true)], { exceptionText: 'oops' });

function richReport() {
  return h.writeReport({
    modules: { web: [rich, nameless] },
    list: ['web'],
    scripts: { 'failed.svg': svg('#e74c3c'), 'receipt.svg': svg('#27ae60') },
  });
}

// Each clickable block in page order: its visible label, its panel title,
// and the method the panel attributes it to.
function clickableBlocks(page) {
  return page.$$eval('#class-view figure, #class-view .sampleData, #class-view .error, #class-view .setupData',
    (blocks) => blocks.map((b) => [b.innerText.trim(), b.querySelector('.extractable-text').getAttribute('extractable-text-title')]));
}

test('the package summary lists the totals and the classes', async () => {
  const dir = h.buildReport({
    python: [
      h.perClass('shop', 'CartTests', 'Cart', [h.method('a', true), h.method('b', false), h.method('c')]),
      h.perClass('shop', 'EmptyName', '', [h.method('a', true)]),
    ],
  });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir));
  assert.equal(await page.innerHTML('#class-view'),
    '<div class="home-link"><a id="back-link" href="#">\u2190 Back to packages</a></div>' +
    '<h1>Package: shop</h1>' +
    '<table><thead><tr><th>Passed</th><th>Failed</th><th>Skipped</th></tr></thead><tbody><tr>' +
    '<td class="status-badge status-passed">2</td><td class="status-badge status-failed">1</td>' +
    '<td class="status-badge status-skipped">1</td></tr></tbody></table>' +
    '<h3>Classes</h3>' +
    '<table><thead><tr><th>Class</th><th>Passed</th><th>Failed</th><th>Skipped</th></tr></thead><tbody>' +
    '<tr><td>Cart</td><td>1</td><td>1</td><td>1</td></tr>' +
    '<tr><td></td><td>1</td><td>0</td><td>0</td></tr></tbody></table>');
  // The list and the summary keep an empty display name; the class page
  // falls back to the class name.
  assert.deepEqual(await page.$$eval('#class-list li', (lis) => lis.map((li) => li.textContent)),
    ['Cart (1/1/1)', ' (1/0/0)']);
  await page.click('#class-list li:nth-child(2)');
  assert.equal(await page.textContent('.class-name'), 'EmptyName');
  await page.close();
});

test('method statuses and failure marks', async () => {
  const dir = h.buildReport({
    python: [
      h.perClass('p', 'Skips', 'Skips', [h.method('s'), h.method('ok', true)]),
      h.perClass('p', 'Fails', 'Fails', [h.method('ok', true), h.method('bad', false)]),
      h.perClass('p', 'ClassFails', 'ClassFails', [h.method('ok', true)], { success: false }),
      h.perClass('p', 'NoMethods', 'NoMethods', []),
    ],
  });
  const page = await h.newPage(browser);
  const pages = {};
  for (const cls of ['Skips', 'Fails', 'ClassFails', 'NoMethods']) {
    await h.open(page, h.fileUrl(dir, `#?tab=python-tests&pkg=p&cls=${cls}`));
    pages[cls] = await page.evaluate(() => ({
      header: document.querySelector('.class-header').className,
      headerText: document.querySelector('.class-header').innerText.split('\n'),
      methods: Array.from(document.querySelectorAll('.method-heading'), (m) =>
        `${m.className} | ${m.querySelector('.status-badge').className} | ${m.innerText.replace('\n', ' ')}`),
    }));
    await page.goto('about:blank');
  }
  assert.deepEqual(pages, {
    Skips: {
      header: 'class-header',
      headerText: ['\u2190', 'Skips', 'p', 'Methods'],
      methods: [
        'method-heading | status-badge status-skipped | Skipped s',
        'method-heading | status-badge status-passed | Success ok',
      ],
    },
    Fails: {
      header: 'class-header class-failed',
      headerText: ['\u2190', 'Fails', 'p', 'Methods'],
      methods: [
        'method-heading | status-badge status-passed | Success ok',
        'method-heading method-failed | status-badge status-failed | Failed bad',
      ],
    },
    ClassFails: {
      header: 'class-header class-failed',
      headerText: ['\u2190', 'ClassFails', 'p', 'Methods'],
      methods: ['method-heading | status-badge status-passed | Success ok'],
    },
    NoMethods: {
      header: 'class-header',
      headerText: ['\u2190', 'NoMethods', 'p', 'Methods'],
      methods: [],
    },
  });
  await page.close();
});

test('clickable blocks carry their labels and panel titles', async () => {
  const dir = richReport();
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, '#?tab=web&pkg=shop&cls=RichTests'));
  assert.deepEqual(await clickableBlocks(page), [
    ['Class Setup Data', 'Class Setup Data'],
    ['Rich', 'Rich - Error'],
    ['Screenshot', 'Rich'],
    ['checkout - Error', 'checkout - Error - Error'],
    ['Screenshot', 'checkout - FAILED'],
    ['checkout - console', 'checkout - console - Error'],
    ['checkout - network', 'checkout - network - Error'],
    ['Method Setup Data', 'Method Setup Data'],
    ['Receipt', 'Receipt'],
    ['failed.svg', 'failed.svg - http://127.0.0.1:9/x'],
    ['Sample Data', 'checkout - Data Sample'],
  ]);
  // The method without an error or a screenshot shows no additional log;
  // the method without a display name shows its method name.
  assert.deepEqual(await page.$$eval('.method-heading strong', (s) => s.map((e) => e.textContent)),
    ['checkout', 'browse', 'later']);

  await h.open(page, h.fileUrl(dir, '#?tab=web&pkg=shop&cls=NamelessTests'));
  assert.deepEqual(await clickableBlocks(page), [['NamelessTests - Error', 'NamelessTests - Error - Error']]);
  await page.close();
});

test('steps, details, screenshots and sample data', async () => {
  const dir = richReport();
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, '#?tab=web&pkg=shop&cls=RichTests'));
  assert.deepEqual(await page.$$eval('#class-view > table tr', (rows) =>
    rows.map((r) => [r.className, ...Array.from(r.cells, (c) => c.innerText)])), [
    ['label-row', 'GIVEN', 'a cart'],
    ['label-detail', '', 'two items'],
    ['label-detail', '', 'one coupon'],
    ['label-row', '', 'a user'],
    ['label-row', 'THEN', 'a receipt'],
    ['', '', 'Screenshots: \nReceipt\nfailed.svg'],
  ]);
  assert.equal(await page.$eval('.label-detail span', (s) =>
    `${getComputedStyle(s).display} ${s.getBoundingClientRect().width}`), 'inline-block 20');
  assert.equal(await page.innerHTML('.sampleData .extractable-text'),
    '<table><thead><tr><th>item</th><th>qty</th><th>Status</th></tr></thead><tbody>' +
    '<tr><td>apple</td><td>1</td></tr><tr></tr><tr><td>pear</td></tr></tbody></table>');
  assert.equal(await page.innerHTML('.methodError .error .extractable-text'),
    '<br>line one<br>line &lt;two&gt;');
  assert.equal(await page.innerHTML('#class-view > .error .extractable-text'), 'class broke\nat line 2');
  assert.equal(await page.innerHTML('.class-header .setupData .extractable-text'),
    '<table><tbody><tr><td>b</td><td>2</td></tr><tr><td>a</td><td>1</td></tr></tbody></table>');
  // Only the labels of the blocks are on the page; their contents are not.
  assert.equal(await page.$$eval('.extractable-text', (els) =>
    els.filter((e) => e.getClientRects().length > 0).length), 0);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

// Markup in every text of the data, each variant of which would set
// window.__pwned if it ran.
const payload = '<img src=x onerror="window.__pwned=1"></script><script>window.__pwned=1</script>&amp;"\'';
// Module names become file names, which cannot hold a slash.
const modulePayload = '<img src=x onerror="window.__pwned=1">&amp;"';

function payloadRecord() {
  const p = payload;
  return h.perClass(p, p, p, [
    h.method(p, false, {
      displayName: p,
      exceptionText: p,
      labels: [{ type: p, text: p, details: [p] }],
      sampleData: { columns: [p], rows: [[p]] },
    }),
    h.method(`${p}2`, false, { displayName: '', exceptionText: p }),
  ], { success: false, exceptionText: p, setupData: { [p]: p } });
}

// The fields that the report command never writes, for a data script of its own.
function payloadExtras(record) {
  const p = payload;
  record.failedScreenshot = p;
  record.methods[1].exceptionText = [p];
  Object.assign(record.methods[0], {
    failedScreenshot: p,
    additionalFailedLogs: { [p]: p, [`${p}2`]: [p] },
    setupData: { [p]: p },
  });
  Object.assign(record.methods[0].labels[0], { screenshots: [p, p], screenshotLabels: [p], screenshotUrls: [p, ''] });
  return record;
}

test('markup in every data field shows as text and never runs', async (t) => {
  const cases = [
    ['through the report command', () => h.buildReport({ [modulePayload]: [payloadRecord()] }, 'payload')],
    ['with the fields only other producers write', () => h.writeReport({
      modules: { [modulePayload]: [payloadExtras(payloadRecord())] },
      list: [modulePayload, 'other'],
      scripts: { 'data.other.jsonp': 'ruvAddModule("other", null);\n' },
    }, 'payload')],
  ];
  for (const [name, build] of cases) {
    await t.test(name, async () => {
      const page = await h.newPage(browser);
      await h.open(page, h.fileUrl(build()));
      const tabs = await page.$$('#tab-bar .tab');
      for (const tab of tabs) {
        if (await tab.textContent() === modulePayload) await tab.click();
      }
      await page.click('#package-list li');
      await h.settle(page);
      const summary = await page.innerText('#class-view');
      await page.click('#class-list li');
      // The split layout loads the class's records on this click.
      await h.settle(page);
      const blocks = await page.$$('#class-view figure, #class-view .sampleData, #class-view .error, #class-view .setupData');
      const titles = [];
      for (const block of blocks) {
        // The open panel covers the right half of the page; hide it first.
        if (await page.isVisible('#modal')) await page.click('#modal-close');
        await block.click();
        titles.push(...await page.$$eval('.modal-slot:not(.empty) .modal-slot-header span', (s) => s.map((e) => e.textContent)));
      }
      // Give any injected image time to fail and any injected handler to run.
      await page.waitForTimeout(200);
      const seen = await page.evaluate(() => ({
        pwned: window.__pwned,
        tabs: Array.from(document.querySelectorAll('.tab'), (e) => e.textContent),
        pkg: document.querySelector('#package-list li').textContent,
        cls: document.querySelector('#class-list li').textContent,
        header: document.querySelector('.class-name').textContent + '|' + document.querySelector('.class-package').textContent,
        methods: Array.from(document.querySelectorAll('.method-heading strong'), (e) => e.textContent),
        steps: Array.from(document.querySelectorAll('.label-row td, .label-detail td'), (e) => e.textContent),
        handlers: document.querySelectorAll('[onerror]:not(script)').length,
        images: Array.from(document.querySelectorAll('img'), (e) => e.getAttribute('src')),
      }));
      const p = payload;
      assert.equal(seen.pwned, undefined);
      assert.equal(seen.handlers, 0);
      assert.ok(seen.images.every((src) => src === p), seen.images.join('\n'));
      assert.deepEqual(seen.tabs.sort(), tabs.length === 0 ? [] : [modulePayload, 'other'].sort());
      assert.deepEqual([seen.pkg, seen.cls, seen.header, seen.methods, seen.steps],
        [p, `${p} (0/2/0)`, `${p}|${p}`, [p, `${p}2`], [p, p, '', p]]);
      assert.ok(summary.includes(`Package: ${p}`) && summary.includes(`${p}\t0\t2\t0`), summary);
      assert.ok(titles.includes(`${p} - Error`) && titles.includes(`${p} - Data Sample`), titles.join('\n'));
      assert.deepEqual(page.scriptErrors, []);
      await page.close();
    });
  }
});
