// The style rules a user notices: the page fills the window, the palette of
// statuses and blocks, hidden details, the sticky class header, and the tab
// bar that takes no room without tabs.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

const many = Array.from({ length: 60 }, (_, i) => h.method(`m${i}`, i % 3 === 0 ? false : i % 3 === 1 ? true : undefined,
  i % 3 === 0 ? { exceptionText: `failure ${i}` } : {}));

function report(modules) {
  return h.buildReport(modules, 'style');
}

async function computed(page, selector, properties) {
  return page.$eval(selector, (el, props) => {
    const style = getComputedStyle(el);
    return Object.fromEntries(props.map((p) => [p, style.getPropertyValue(p)]));
  }, properties);
}

test('colours and shapes of the class page', async () => {
  const dir = report({
    python: [h.perClass('shop', 'Long', 'Long', many, { setupData: { k: 'v' } })],
    shell: [h.perClass('shell-tests', 'deploy', 'deploy', [h.method('up', true)])],
  });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, '#?tab=python-tests&pkg=shop&cls=Long'));
  const white = 'rgb(255, 255, 255)';
  const rules = [
    ['body', { margin: '0px', height: '800px', display: 'flex', 'flex-direction': 'column', 'background-color': white, 'box-sizing': 'border-box' }],
    ['#tab-bar', { 'background-color': 'rgb(51, 51, 51)', 'flex-shrink': '0' }],
    ['.tab.active', { color: white, 'background-color': 'rgb(68, 68, 68)', 'border-bottom': '3px solid rgb(74, 144, 217)', 'user-select': 'none' }],
    ['.tab:not(.active)', { color: 'rgb(204, 204, 204)', 'border-bottom': '3px solid rgba(0, 0, 0, 0)', cursor: 'pointer' }],
    ['#main-layout', { display: 'flex', overflow: 'hidden' }],
    ['#sidebar', { width: '280px', 'background-color': 'rgb(250, 250, 250)', 'border-right': '1px solid rgb(221, 221, 221)', padding: '12px', 'overflow-y': 'auto' }],
    ['#package-list li.active', { 'background-color': 'rgb(74, 144, 217)', color: white, padding: '4px 8px', cursor: 'pointer' }],
    ['#package-list', { 'list-style-type': 'none', padding: '0px', margin: '0px' }],
    ['#sidebar-resize-handle', { width: '6px', cursor: 'col-resize', 'background-color': 'rgb(221, 221, 221)', 'flex-shrink': '0' }],
    ['#sidebar-toggle', { width: '16px', height: '32px', 'background-color': 'rgb(187, 187, 187)', color: white, 'z-index': '5', 'border-radius': '4px', 'font-size': '10px' }],
    ['#content', { padding: '16px', 'overflow-y': 'auto', 'min-width': '0px' }],
    ['.class-header', { position: 'sticky', 'z-index': '10', display: 'flex', 'flex-wrap': 'wrap', gap: '8px', 'border-bottom': '1px solid rgb(231, 76, 60)' }],
    ['.class-header.class-failed', { 'background-color': 'rgb(254, 240, 240)', 'border-left': '4px solid rgb(231, 76, 60)' }],
    ['.class-header .home-link a', { color: 'rgb(74, 144, 217)' }],
    ['.class-header h2', { margin: '0px', color: 'rgb(85, 85, 85)', 'flex-basis': '100%' }],
    ['.class-package', { color: 'rgb(102, 102, 102)' }],
    ['.method-heading', { 'margin-top': '24px', padding: '8px 12px', 'background-color': 'rgb(254, 240, 240)', 'border-left': '4px solid rgb(231, 76, 60)', 'border-radius': '4px', gap: '10px' }],
    ['.method-heading:not(.method-failed)', { 'background-color': 'rgb(240, 240, 240)', 'border-left': '0px none rgb(0, 0, 0)' }],
    ['.status-passed', { 'background-color': 'rgb(39, 174, 96)', color: white, 'border-radius': '12px', 'font-weight': '700' }],
    ['.status-failed', { 'background-color': 'rgb(231, 76, 60)' }],
    ['.status-skipped', { 'background-color': 'rgb(149, 165, 166)' }],
    ['.methodError', { 'background-color': 'rgb(253, 232, 232)', border: '1px solid rgb(231, 76, 60)', padding: '8px' }],
    ['.error', { 'background-color': 'rgb(243, 156, 18)', color: white, 'border-left': '4px solid rgb(192, 57, 43)', cursor: 'pointer' }],
    ['.setupData', { cursor: 'pointer' }],
    ['.setupData h3', { 'background-color': 'rgb(232, 244, 253)', border: '1px solid rgb(192, 216, 232)', 'font-weight': '400' }],
    ['.extractable-text', { display: 'none' }],
    ['#modal', { display: 'none', position: 'fixed', 'z-index': '20', 'border-left': '3px solid rgb(74, 144, 217)', 'background-color': 'rgba(0, 0, 0, 0.25)' }],
  ];
  const seen = [];
  for (const [selector, want] of rules) {
    seen.push([selector, await computed(page, selector, Object.keys(want))]);
  }
  assert.deepEqual(seen, rules);
  await page.close();
});

test('the class header stays at the top of the scrolled content', async () => {
  const dir = report({ python: [h.perClass('shop', 'Long', 'Long', many)] });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, '#?tab=python-tests&pkg=shop&cls=Long'));
  await page.$eval('#content', (c) => { c.scrollTop = c.scrollHeight; });
  const shown = await page.evaluate(() => {
    const content = document.getElementById('content');
    const header = document.querySelector('.class-header').getBoundingClientRect();
    return {
      scrolled: content.scrollTop > 1000,
      headerTop: header.top - content.getBoundingClientRect().top,
      onTop: document.querySelector('.class-header').contains(document.elementFromPoint(header.left + 40, header.top + 10)),
      tabBarHeight: document.getElementById('tab-bar').getBoundingClientRect().height,
    };
  });
  assert.deepEqual(shown, { scrolled: true, headerTop: 0, onTop: true, tabBarHeight: 0 });
  await page.close();
});

test('list entries and the red empty entry', async () => {
  const dir = h.writeReport({ modules: { a: [], b: [h.perClass('p', 'C', 'C', [])] }, list: ['a', 'b'] });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir, '#?tab=a'));
  assert.deepEqual(await computed(page, '#package-list li', ['color']), { color: 'rgb(231, 76, 60)' });
  await page.click('#tab-bar >> text=b');
  await page.hover('#package-list li');
  assert.deepEqual(await computed(page, '#package-list li', ['background-color']), { 'background-color': 'rgb(224, 224, 224)' });
  await page.close();
});

test('many modules: every tab is shown whole, in rows that fit the window', async () => {
  const names = Array.from({ length: 30 }, (_, i) => `module-with-a-long-name-${i}`);
  const modules = Object.fromEntries(names.map((n) => [n, [h.perClass('p', 'C', 'C', [h.method('m', true)])]]));
  const dir = h.writeReport({ modules, list: names });
  const page = await h.newPage(browser);
  await page.setViewportSize({ width: 1024, height: 700 });
  await h.open(page, h.fileUrl(dir, ''));
  const tabs = await page.$$eval('#tab-bar .tab', (els) => els.map((el) => {
    const box = el.getBoundingClientRect();
    return { inside: box.left >= 0 && box.right <= window.innerWidth, oneLine: box.height < 40 };
  }));
  assert.equal(tabs.length, 30);
  assert.deepEqual(tabs.filter((t) => !t.inside || !t.oneLine), []);
  // The last tab is reached by a click like the first.
  await page.click(`#tab-bar >> text=${names[29]}`);
  assert.equal(await page.textContent('#tab-bar .tab.active'), names[29]);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
