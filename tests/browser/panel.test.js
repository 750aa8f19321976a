// The details panel: which slot each clicked block goes to, the slots that
// close on the way, the panel's buttons, navigation emptying it, and its
// layout. Also writes a screenshot of a class page with an open panel.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
let reportDir;

const oddName = 'Has Method Setup Data in name';
const sample = (v) => ({ columns: ['input', 'expected'], rows: [[v, `${v}!`]] });

before(async () => {
  browser = await h.launchBrowser();
  // Method setup data comes only from other producers, so the data scripts
  // are written here.
  reportDir = h.writeReport({
    modules: {
      web: [
        h.perClass('shop', 'PanelTests', 'Panel', [
          h.method('A', false, { exceptionText: 'A failed\n  at step 2', setupData: { a: '1' }, sampleData: sample('a') }),
          h.method('B', true, { setupData: { b: '2' }, sampleData: sample('b') }),
          h.method(oddName, false, { exceptionText: 'odd failure' }),
        ], { exceptionText: 'class error', setupData: { env: 'ci', browser: 'chromium' } }),
        h.perClass('shop', 'OtherTests', 'Other', [h.method('x', true)]),
      ],
      api: [h.perClass('api', 'ApiTests', 'Api', [h.method('y', true)])],
    },
    list: ['web', 'api'],
  });
});
after(async () => { await browser.close(); });

async function openPanelTests() {
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(reportDir, '#?tab=web&pkg=shop&cls=PanelTests'));
  return page;
}

const blocks = '#class-view figure, #class-view .sampleData, #class-view .error, #class-view .setupData';

// Clicks a block named by its method and kind: "A setup", "B sample",
// "A error", "class setup", "class error".
async function clickBlock(page, name) {
  const index = await page.$$eval(blocks, (els, wanted) => els.findIndex((el) => {
    const kind = el.matches('.setupData') ? 'setup' : el.matches('.sampleData') ? 'sample' : 'error';
    let owner = 'class';
    for (let top = el; top.parentElement; top = top.parentElement) {
      if (top.parentElement.id !== 'class-view') continue;
      for (let s = top; s; s = s.previousElementSibling) {
        if (s.matches('.method-heading')) { owner = s.querySelector('strong').textContent; break; }
      }
      break;
    }
    return `${owner} ${kind}` === wanted;
  }), name);
  assert.notEqual(index, -1, `no block ${name}`);
  await page.locator(blocks).nth(index).click({ position: { x: 5, y: 5 } });
}

// Waits for the content's right padding to end its transition at want
// pixels (to the layout's 1/64-pixel precision).
async function paddingSettles(page, want) {
  await page.waitForFunction((w) => Math.abs(
    parseFloat(getComputedStyle(document.getElementById('content')).paddingRight) - w) < 0.02, want, { timeout: 3000 });
}

// The open slots, top to bottom: slot, title and visible content.
async function openSlots(page) {
  return page.evaluate(() => {
    if (document.getElementById('modal').classList.contains('dormant')) return 'hidden';
    return Array.from(document.querySelectorAll('.modal-slot:not(.empty)'), (s) =>
      `${s.id.replace('modal-slot-', '')}: ${s.querySelector('.modal-slot-header span').textContent}` +
      ` = ${s.querySelector('.modal-slot-body').innerText.trim().replace(/\s+/g, ' ')}`);
  });
}

test('each block goes to its slot and closes the slot of another method', async (t) => {
  const cases = [
    { clicks: ['A setup', 'A sample'], want: ['method: Method Setup Data = a 1', 'other: A - Data Sample = input expected Status a a!'] },
    { clicks: ['A setup', 'B sample'], want: ['other: B - Data Sample = input expected Status b b!'] },
    { clicks: ['A sample', 'B setup'], want: ['method: Method Setup Data = b 2'] },
    { clicks: ['A setup', 'class error'], want: ['other: Panel - Error = class error'] },
    { clicks: ['A error', 'A setup'], want: ['method: Method Setup Data = a 1', 'other: A - Error - Error = A failed at step 2'] },
    { clicks: ['class setup', 'A setup', 'B sample'], want: ['class: Class Setup Data = env ci browser chromium', 'other: B - Data Sample = input expected Status b b!'] },
    { clicks: ['class error', 'A error'], want: ['other: A - Error - Error = A failed at step 2'] },
    // A title that merely contains "Method Setup Data" goes to the method slot.
    { clicks: ['class error', `${oddName} error`], want: [`method: ${oddName} - Error - Error = odd failure`, 'other: Panel - Error = class error'] },
    { clicks: ['B sample', `${oddName} error`], want: [`method: ${oddName} - Error - Error = odd failure`] },
  ];
  for (const c of cases) {
    await t.test(c.clicks.join(', then '), async () => {
      const page = await openPanelTests();
      for (const name of c.clicks) await clickBlock(page, name);
      assert.deepEqual(await openSlots(page), c.want);
      await page.close();
    });
  }
});

test('the header buttons hide the panel and keep its slots', async (t) => {
  for (const button of ['#modal-close', '#modal-clear-all']) {
    await t.test(button, async () => {
      const page = await openPanelTests();
      await clickBlock(page, 'A setup');
      await clickBlock(page, 'A sample');
      await page.click(button);
      assert.equal(await openSlots(page), 'hidden');
      assert.equal(await page.$eval('#content', (c) => c.className), '');
      await clickBlock(page, 'class setup');
      assert.deepEqual(await openSlots(page), [
        'class: Class Setup Data = env ci browser chromium',
        'method: Method Setup Data = a 1',
        'other: A - Data Sample = input expected Status a a!',
      ]);
      assert.equal(await page.$eval('#content', (c) => c.className), 'modal-active');
      await page.close();
    });
  }
});

test('closing slots one by one hides the panel after the last', async () => {
  const page = await openPanelTests();
  await clickBlock(page, 'A setup');
  await clickBlock(page, 'A sample');
  await page.click('#modal-slot-method .modal-slot-close');
  assert.deepEqual(await openSlots(page), ['other: A - Data Sample = input expected Status a a!']);
  assert.equal(await page.innerHTML('#modal-slot-method .modal-slot-body'), '');
  await page.click('#modal-slot-other .modal-slot-close');
  assert.equal(await openSlots(page), 'hidden');
  await paddingSettles(page, 16);
  await page.close();
});

test('every navigation empties and hides the panel', async (t) => {
  const navigations = [
    ['another class', '#class-list >> text=Other'],
    ['the package', '#package-list >> text=shop'],
    ['another module', '#tab-bar >> text=api'],
    ['the back link', '#back-link'],
  ];
  for (const [name, selector] of navigations) {
    await t.test(name, async () => {
      const page = await openPanelTests();
      await clickBlock(page, 'class setup');
      await clickBlock(page, 'A error');
      await page.click(selector);
      await h.settle(page);
      assert.equal(await openSlots(page), 'hidden');
      assert.deepEqual(await page.$$eval('.modal-slot', (slots) =>
        slots.map((s) => `${s.className}|${s.querySelector('.modal-slot-body').innerHTML}`)),
      ['modal-slot empty|', 'modal-slot empty|', 'modal-slot empty|']);
      await page.close();
    });
  }
});

test('the panel covers the right half above the page and shares its height among open slots', async () => {
  const page = await openPanelTests();
  const layout = async () => page.evaluate(() => {
    const r = document.getElementById('modal').getBoundingClientRect();
    const header = document.querySelector('.class-header').getBoundingClientRect();
    const onTop = document.elementFromPoint(r.left + 5, header.top + 5);
    return {
      panel: [r.left, r.top, r.width, r.height],
      coversHeader: document.getElementById('modal').contains(onTop),
      slots: Array.from(document.querySelectorAll('.modal-slot:not(.empty)'), (s) => Math.round(s.getBoundingClientRect().height)),
    };
  });
  await clickBlock(page, 'class setup');
  const one = await layout();
  await clickBlock(page, 'A setup');
  const two = await layout();
  await clickBlock(page, 'A sample');
  const three = await layout();
  // The header row takes its own height; the slots share the rest.
  const body = await page.$eval('.modal-body', (b) => b.getBoundingClientRect().height);
  assert.deepEqual([one, two, three], [
    { panel: [640, 0, 640, 800], coversHeader: true, slots: [Math.round(body)] },
    { panel: [640, 0, 640, 800], coversHeader: true, slots: [Math.round(body / 2), Math.round(body / 2)] },
    { panel: [640, 0, 640, 800], coversHeader: true, slots: Array(3).fill(Math.round(body / 3)) },
  ]);
  const content = await page.$eval('#content', (c) => {
    const style = getComputedStyle(c);
    return [style.transitionProperty, style.transitionDuration];
  });
  assert.deepEqual(content, ['padding-right', '0.2s']);
  // 48 percent of the 1280-pixel wide layout row.
  await paddingSettles(page, 614.4);
  await page.close();
});

test('a long table scrolls inside its slot; its cells keep line breaks', async () => {
  const rows = Array.from({ length: 80 }, (_, i) => [`row ${i}`, `first line\nsecond line ${'x'.repeat(i)}`]);
  const dir = h.writeReport({
    modules: { m: [h.perClass('p', 'Long', 'Long', [h.method('m', true, { sampleData: { columns: ['a', 'b'], rows } })])] },
    list: ['m'],
  });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, '#?tab=m&pkg=p&cls=Long'));
  await page.click('.sampleData');
  const shown = await page.$eval('#modal-slot-other .modal-slot-body', (b) => ({
    scrolls: b.scrollHeight > b.clientHeight,
    fitsSlot: b.getBoundingClientRect().bottom <= b.parentElement.getBoundingClientRect().bottom,
    whiteSpace: getComputedStyle(b.querySelector('td')).whiteSpace,
    tableWidth: getComputedStyle(b.querySelector('table')).width === `${b.clientWidth - 16}px`,
  }));
  assert.deepEqual(shown, { scrolls: true, fitsSlot: true, whiteSpace: 'pre-wrap', tableWidth: false });
  await page.close();
});

test('a screenshot opens its image in the panel', async () => {
  const dir = h.writeReport({
    modules: { m: [h.perClass('p', 'Shots', 'Shots', [h.method('m', false, { exceptionText: 'x', failedScreenshot: 'shot.svg' })])] },
    list: ['m'],
    scripts: { 'shot.svg': '<svg xmlns="http://www.w3.org/2000/svg" width="300" height="150"><rect width="300" height="150" fill="#4a90d9"/></svg>\n' },
  });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, '#?tab=m&pkg=p&cls=Shots'));
  await page.click('.methodError figure');
  await page.waitForFunction(() => document.querySelector('#modal-slot-other img')?.complete);
  assert.deepEqual(await page.$eval('#modal-slot-other', (slot) => [
    slot.querySelector('.modal-slot-header span').textContent,
    slot.querySelector('img').naturalWidth,
  ]), ['m - FAILED', 300]);
  await page.close();
});

test('a class page with three open slots, as its screenshot shows it', async () => {
  const dir = h.writeReport({
    modules: {
      'python-tests': [
        h.perClass('shop.checkout', 'CheckoutTests', 'Checkout', [
          h.method('test_pays_by_card', true, {
            displayName: 'pays by card',
            labels: [
              { type: 'GIVEN', text: 'a cart with two items', details: ['apple x 1', 'pear x 1'] },
              { type: 'WHEN', text: 'the user pays by card' },
              { type: 'THEN', text: 'the order is confirmed' },
              { type: 'AND', text: 'a receipt is sent', screenshots: ['receipt.svg'], screenshotLabels: ['Receipt'] },
            ],
          }),
          h.method('test_rejects_expired_card', false, {
            displayName: 'rejects an expired card',
            exceptionText: 'AssertionError: expected status 402, got 500\n  at checkout.py:88\n  at pay.py:12',
            failedScreenshot: 'receipt.svg',
            setupData: { card: '4111 1111 1111 1111', expiry: '01/20' },
            labels: [
              { type: 'GIVEN', text: 'an expired card' },
              { type: 'WHEN', text: 'the user pays' },
              { type: 'THEN', text: 'the payment is rejected' },
            ],
            sampleData: { columns: ['card', 'expiry'], rows: [['4111', '01/20'], ['5500', '12/19']] },
          }),
          h.method('test_gift_card', undefined, { displayName: 'pays by gift card' }),
        ], { setupData: { server: 'staging', browser: 'chromium' } }),
        h.perClass('shop.checkout', 'CartTests', 'Cart', [h.method('a', true)]),
      ],
      'shell-tests': [h.perClass('shell-tests', 'deploy', 'deploy', [h.method('up', true)])],
    },
    list: ['python-tests', 'shell-tests'],
    scripts: {
      'receipt.svg': '<svg xmlns="http://www.w3.org/2000/svg" width="240" height="120"><rect width="240" height="120" fill="#e8f4fd"/>' +
        '<text x="20" y="65" font-family="sans-serif" font-size="20">Receipt #1042</text></svg>\n',
    },
  });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, '#?tab=python-tests&pkg=shop.checkout&cls=CheckoutTests'));
  await page.click('.class-header .setupData');
  await page.locator('#class-view > .setupData').click();
  await page.locator('#class-view > .sampleData').click({ position: { x: 5, y: 5 } });
  await page.waitForTimeout(300);
  const file = path.join(h.repoRoot, 'build', 'artifacts', 'viewer-class-panel.png');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await page.screenshot({ path: file });
  assert.deepEqual(await openSlots(page), [
    'class: Class Setup Data = server staging browser chromium',
    'method: Method Setup Data = card 4111 1111 1111 1111 expiry 01/20',
    'other: rejects an expired card - Data Sample = card expiry Status 4111 01/20 5500 12/19',
  ]);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
