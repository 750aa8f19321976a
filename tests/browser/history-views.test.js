// The history as the overview and the failures view show it: both give the
// same counts of new failures and flaky methods, whichever module is on show;
// and the overview's chart has a legend and labelled axes.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
let dir;

// One run's module directories. flip passed, failed and passed again: it is
// flaky and fixed, and passes now. total fails for the first time in the
// third run, stock in every run; deploy fails in the third run too.
function run(n) {
  return {
    python: [
      h.perClass('shop', 'CartTests', 'Cart', [
        h.method('total', n !== 3, n === 3 ? { exceptionText: 'assert 3 == 4' } : {}),
        h.method('flip', n !== 2, n === 2 ? { exceptionText: 'timeout' } : {}),
        h.method('stock', false, { exceptionText: 'out of stock' }),
      ]),
      h.perClass('util', 'StrTests', 'Str', [h.method('upper', true)]),
    ],
    shell: [
      h.perClass('shell-tests', 'deploy', 'deploy', [
        h.method('up', n !== 3, n === 3 ? { exceptionText: 'exit 1' } : {}),
        h.method('skip'),
      ]),
    ],
  };
}

before(async () => {
  browser = await h.launchBrowser();
  dir = h.tempDir('history-views');
  const history = path.join(dir, 'runs.json');
  for (const n of [1, 2, 3]) {
    const modules = run(n);
    for (const name of Object.keys(modules)) fs.rmSync(path.join(dir, name), { recursive: true, force: true });
    h.writeModules(dir, modules);
    execFileSync(h.ruvBinary(), ['report', '-dir', dir, '-history', history, '-label', `build ${n}`]);
  }
});
after(async () => { await browser.close(); });

const openAt = (hash = '') => h.openAt(browser, dir, hash);

test('the overview and the failures view count the same new failures and flaky methods', async () => {
  const overviewCounts = '2 new failures · 1 still failing · 1 fixed · 1 flaky';
  const failuresCounts = '2 new · 1 failing before · 1 flaky';
  const page = await openAt();
  for (const tab of ['python-tests', 'shell-tests']) {
    await page.click(`#tab-bar .tab[data-module="${tab}"]`);
    await h.settle(page);
    assert.equal(await page.textContent('.history-counts'), overviewCounts, tab);
    // The overview's lists are those counts' methods.
    assert.deepEqual(await page.$$eval('.history-group', (rows) => rows.map((r) => r.innerText.trim())),
      ['New failures 2', 'Fixed 1', 'Flaky 1'], tab);
    await page.click('#failures-button');
    await h.settle(page);
    assert.equal(await page.textContent('.failures-marks'), failuresCounts, tab);
    // The marks of the entries say which of the failures those are.
    assert.deepEqual(await page.$$eval('.failure', (els) => els.map((el) => [
      el.querySelector('.failure-method').textContent,
      ...Array.from(el.querySelectorAll('.history-mark'), (m) => m.textContent)].join(' / '))),
    ['total / new', 'stock / failing since build 1', 'up / new'], tab);
  }
  // The counts are the run's: a search narrows the entries, not the counts.
  await page.fill('#search', 'stock');
  await h.settle(page);
  assert.deepEqual([await page.$$eval('.failure', (els) => els.length), await page.textContent('.failures-marks')],
    [1, failuresCounts]);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
test('the history chart has a legend in the bars\' colours and labelled axes, and each bar its numbers', async () => {
  // shell-tests has runs with passed and skipped methods, and failed ones.
  const page = await openAt('#?tab=shell-tests');
  const chart = await page.$eval('#history-overview', (el) => {
    const fill = (selector) => getComputedStyle(el.querySelector(selector)).fill;
    const slot = el.querySelector('svg .chart-slot').getBoundingClientRect();
    return {
      legend: Array.from(el.querySelectorAll('.chart-legend li'), (li) => [li.textContent,
        getComputedStyle(li.querySelector('.legend-swatch')).backgroundColor]),
      bars: { passed: fill('.chart-passed'), failed: fill('.chart-failed'), skipped: fill('.chart-skipped') },
      axes: Array.from(el.querySelectorAll('svg .chart-axis-title'), (t) => t.textContent),
      titles: Array.from(el.querySelectorAll('svg .run-bar title'), (t) => t.textContent),
      bar: [slot.width, slot.height],
    };
  });
  assert.deepEqual(chart.legend, [
    ['passed', chart.bars.passed], ['failed', chart.bars.failed], ['skipped', chart.bars.skipped],
  ]);
  assert.deepEqual(chart.bars, { passed: 'rgb(39, 174, 96)', failed: 'rgb(231, 76, 60)', skipped: 'rgb(149, 165, 166)' });
  assert.deepEqual(chart.axes, ['methods', 'runs']);
  assert.equal(chart.titles.length, 3);
  assert.match(chart.titles[2], /^build 3 \(\d{4}-\d\d-\d\d \d\d:\d\d UTC\): 0 passed, 1 failed, 1 skipped$/);
  // Large enough to read: a few runs make bars neither thin nor short.
  assert.ok(chart.bar[0] >= 30 && chart.bar[1] >= 180, `bar of ${chart.bar}`);
  // The legend and the axis titles are text of a readable size.
  const sizes = await page.$$eval('#history-overview .chart-legend li, #history-overview .chart-axis-title',
    (els) => els.map((el) => parseFloat(getComputedStyle(el).fontSize)));
  assert.ok(sizes.every((s) => s >= 12), `font sizes ${sizes}`);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
