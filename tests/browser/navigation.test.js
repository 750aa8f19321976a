// Module tabs, package and class lists, the location hash that mirrors the
// selection, back links, browser history, and the resizable sidebar.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./helpers');

let browser;
let reportDir;
let server;

// Names with characters that mean something in a hash or in a URL.
const oddPkg = 'ü&p=1#x';
const oddCls = 'Ç&c=2#y %';

before(async () => {
  browser = await h.launchBrowser();
  reportDir = h.buildReport({
    python: [
      h.perClass('shop', 'CartTests', 'Cart', [h.method('add', true), h.method('drop', true), h.method('pay', false)]),
      h.perClass('auth', 'LoginTests', 'Login', [h.method('login', true), h.method('logout')]),
      h.perClass('shop', 'PayTests', 'Pay', []),
      h.perClass(oddPkg, oddCls, 'Odd', [h.method('m', true)]),
    ],
    shell: [
      h.perClass('shell-tests', 'deploy', 'deploy', [h.method('up', true)]),
    ],
  });
  // Tabs follow the module list even when its first module's data script
  // arrives last.
  server = await h.serve(reportDir, { 'data.python-tests.jsonp': 150 });
});
after(async () => {
  await server.close();
  await browser.close();
});

const prompt = 'Select a package and class to view results.';

async function openReport(hash = '') {
  const page = await h.newPage(browser);
  await h.open(page, server.url(hash));
  return page;
}

// The content area's first line, which names the view on show.
async function state(page) {
  const shown = await h.snapshot(page);
  return { ...shown, view: shown.view.split('\n').slice(0, 3).join(' | ') };
}

test('clicks select a module, a package and a class and write the hash', async () => {
  const page = await openReport();
  const steps = [
    [null, {
      hash: '',
      tabs: ['*python-tests', 'shell-tests'],
      packages: ['auth', 'shop', oddPkg],
      classes: [],
      view: prompt,
    }],
    ['#package-list >> text=shop', {
      hash: '#?tab=python-tests&pkg=shop',
      tabs: ['*python-tests', 'shell-tests'],
      packages: ['auth', '*shop', oddPkg],
      classes: ['Cart (2/1/0)', 'Pay (0/0/0)'],
      view: '← Back to packages | Package: shop | Passed\tFailed\tSkipped',
    }],
    ['#class-list >> text=Cart', {
      hash: '#?tab=python-tests&pkg=shop&cls=CartTests',
      tabs: ['*python-tests', 'shell-tests'],
      packages: ['auth', '*shop', oddPkg],
      classes: ['*Cart (2/1/0)', 'Pay (0/0/0)'],
      view: '← | Cart | shop',
    }],
    ['#class-list >> text=Pay', {
      hash: '#?tab=python-tests&pkg=shop&cls=PayTests',
      tabs: ['*python-tests', 'shell-tests'],
      packages: ['auth', '*shop', oddPkg],
      classes: ['Cart (2/1/0)', '*Pay (0/0/0)'],
      view: '← | Pay | shop',
    }],
    ['#package-list >> text=auth', {
      hash: '#?tab=python-tests&pkg=auth',
      tabs: ['*python-tests', 'shell-tests'],
      packages: ['*auth', 'shop', oddPkg],
      classes: ['Login (1/0/1)'],
      view: '← Back to packages | Package: auth | Passed\tFailed\tSkipped',
    }],
    ['#tab-bar >> text=shell-tests', {
      hash: '#?tab=shell-tests',
      tabs: ['python-tests', '*shell-tests'],
      packages: ['shell-tests'],
      classes: [],
      view: prompt,
    }],
    ['#package-list >> text=shell-tests', {
      hash: '#?tab=shell-tests&pkg=shell-tests',
      tabs: ['python-tests', '*shell-tests'],
      packages: ['*shell-tests'],
      classes: ['deploy (1/0/0)'],
      view: '← Back to packages | Package: shell-tests | Passed\tFailed\tSkipped',
    }],
  ];
  for (const [selector, want] of steps) {
    if (selector !== null) {
      await page.click(selector);
    }
    assert.deepEqual(await state(page), want, `after ${selector}`);
  }
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a tab clicked on a fresh page ends on the module without a package', async () => {
  // Its only package is selected while the hash is still empty, then the
  // tab writes its own hash, whose change selects the module afresh.
  const page = await openReport();
  await page.click('#tab-bar >> text=shell-tests');
  assert.deepEqual(await state(page), {
    hash: '#?tab=shell-tests',
    tabs: ['python-tests', '*shell-tests'],
    packages: ['shell-tests'],
    classes: [],
    view: prompt,
  });
  await page.close();
});

test('names with "&", "=", "#", "%" and non-ASCII letters survive the hash', async () => {
  const page = await openReport();
  await page.click(`#package-list li[data-pkg="${oddPkg}"]`);
  await page.click('#class-list li');
  const selected = await state(page);
  const hash = `#?tab=python-tests&pkg=${encodeURIComponent(oddPkg)}&cls=${encodeURIComponent(oddCls)}`;
  assert.equal(selected.hash, hash);
  assert.equal(selected.view, `← | Odd | ${oddPkg}`);

  const reopened = await openReport(hash);
  assert.deepEqual(await state(reopened), selected);
  await page.close();
  await reopened.close();
});

test('opening the page with a hash applies it', async (t) => {
  const cases = [
    {
      name: 'module, package and class',
      hash: '#?tab=shell-tests&pkg=shell-tests&cls=deploy',
      want: { tabs: ['python-tests', '*shell-tests'], packages: ['*shell-tests'], classes: ['*deploy (1/0/0)'], view: '← | deploy | shell-tests' },
    },
    {
      name: 'a tab that names no module keeps the first module',
      hash: '#?tab=go-tests&pkg=auth',
      want: { tabs: ['*python-tests', 'shell-tests'], packages: ['*auth', 'shop', oddPkg], classes: ['Login (1/0/1)'], view: '← Back to packages | Package: auth | Passed\tFailed\tSkipped' },
    },
    {
      name: 'a package the module does not hold',
      hash: '#?tab=python-tests&pkg=nope',
      want: { tabs: ['*python-tests', 'shell-tests'], packages: ['auth', 'shop', oddPkg], classes: [], view: 'No index data for package: nope' },
    },
    {
      name: 'a class of a package the module does not hold',
      hash: '#?tab=python-tests&pkg=nope&cls=Ghost',
      want: { tabs: ['*python-tests', 'shell-tests'], packages: ['auth', 'shop', oddPkg], classes: [], view: 'No data for class: Ghost' },
    },
    {
      name: 'a class without a package is ignored',
      hash: '#?tab=python-tests&cls=CartTests',
      want: { tabs: ['*python-tests', 'shell-tests'], packages: ['auth', 'shop', oddPkg], classes: [], view: prompt },
    },
    {
      name: 'a later key replaces an earlier one; text of another shape is skipped',
      hash: '#?tab=shell-tests&junk&pkg=x&=y&pkg=shop&cls=PayTests',
      want: { tabs: ['python-tests', '*shell-tests'], packages: ['shell-tests'], classes: [], view: 'No data for class: PayTests' },
    },
    {
      name: 'a value that is not valid percent-encoding selects nothing',
      hash: '#?tab=shell-tests&pkg=%E0%A4',
      want: { tabs: ['*python-tests', 'shell-tests'], packages: ['auth', 'shop', oddPkg], classes: [], view: prompt },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openReport(c.hash);
      const shown = await state(page);
      assert.deepEqual(shown, { hash: c.hash, ...c.want });
      if (c.want.view.startsWith('No ')) {
        assert.equal(await page.$eval('#class-view p', (p) => getComputedStyle(p).color), 'rgb(231, 76, 60)');
      }
      await page.close();
    });
  }
});

test('the back links return to the package and to the package list', async () => {
  const page = await openReport('#?tab=python-tests&pkg=shop&cls=PayTests');
  await page.click('#back-link');
  assert.deepEqual(await state(page), {
    hash: '#?tab=python-tests&pkg=shop',
    tabs: ['*python-tests', 'shell-tests'],
    packages: ['auth', '*shop', oddPkg],
    classes: ['Cart (2/1/0)', 'Pay (0/0/0)'],
    view: '← Back to packages | Package: shop | Passed\tFailed\tSkipped',
  });
  await page.click('#back-link');
  // The hash change that follows selects the module again, which rebuilds
  // the package list without a highlight.
  assert.deepEqual(await state(page), {
    hash: '#?tab=python-tests',
    tabs: ['*python-tests', 'shell-tests'],
    packages: ['auth', 'shop', oddPkg],
    classes: [],
    view: prompt,
  });
  await page.close();
});

test('browser history moves between selections; the entry without a hash changes nothing', async () => {
  const page = await openReport();
  await page.click('#package-list >> text=shop');
  await page.click('#class-list >> text=Cart');
  await page.click('#tab-bar >> text=shell-tests');
  const history = [];
  for (let i = 0; i < 3; i++) {
    await page.goBack();
    history.push(await state(page));
  }
  assert.deepEqual(history.map((s) => [s.hash, s.view]), [
    ['#?tab=python-tests&pkg=shop&cls=CartTests', '← | Cart | shop'],
    ['#?tab=python-tests&pkg=shop', '← Back to packages | Package: shop | Passed\tFailed\tSkipped'],
    ['', '← Back to packages | Package: shop | Passed\tFailed\tSkipped'],
  ]);
  await page.goForward();
  await page.goForward();
  assert.deepEqual((await state(page)).classes, ['*Cart (2/1/0)', 'Pay (0/0/0)']);
  await page.close();
});

test('a first module with exactly one package selects it', async () => {
  const dir = h.buildReport({ shell: [h.perClass('shell-tests', 'deploy', 'deploy', [h.method('up', true)])] });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir));
  assert.deepEqual(await state(page), {
    hash: '#?tab=shell-tests&pkg=shell-tests',
    tabs: [],
    packages: ['*shell-tests'],
    classes: ['deploy (1/0/0)'],
    view: '← Back to packages | Package: shell-tests | Passed\tFailed\tSkipped',
  });
  await page.close();
});

async function sidebarState(page) {
  return page.evaluate(() => {
    const sidebar = document.getElementById('sidebar');
    const handle = document.getElementById('sidebar-resize-handle').getBoundingClientRect();
    return {
      width: sidebar.getBoundingClientRect().width,
      collapsed: sidebar.classList.contains('collapsed'),
      toggle: document.getElementById('sidebar-toggle').textContent,
      handleLeft: handle.left,
      handleWidth: handle.width,
    };
  });
}

async function drag(page, toX) {
  const handle = await page.$eval('#sidebar-resize-handle', (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + 20 };
  });
  await page.mouse.move(handle.x, handle.y);
  await page.mouse.down();
  await page.mouse.move((handle.x + toX) / 2, handle.y);
  const during = await page.$eval('#sidebar-resize-handle', (el) => el.classList.contains('active'));
  await page.mouse.move(toX, handle.y);
  await page.mouse.up();
  const afterwards = await page.$eval('#sidebar-resize-handle', (el) => el.classList.contains('active'));
  return { during, afterwards };
}

test('the sidebar resizes between 80 and 600 pixels and collapses', async () => {
  const page = await openReport();
  const steps = [];
  const record = async (what) => steps.push([what, await sidebarState(page)]);
  await record('start');
  assert.deepEqual(await drag(page, 3), { during: true, afterwards: false });
  await record('dragged past the left edge');
  await drag(page, 900);
  await record('dragged past 600');
  await drag(page, 350);
  await page.click('#sidebar-toggle');
  await record('collapsed after a drag to 350');
  await page.click('#sidebar-toggle');
  await record('expanded');
  await page.click('#sidebar-toggle');
  await drag(page, 200);
  await record('a collapsed sidebar dragged');
  assert.deepEqual(steps, [
    ['start', { width: 280, collapsed: false, toggle: '\u25C0', handleLeft: 280, handleWidth: 6 }],
    ['dragged past the left edge', { width: 80, collapsed: false, toggle: '\u25C0', handleLeft: 80, handleWidth: 6 }],
    ['dragged past 600', { width: 600, collapsed: false, toggle: '\u25C0', handleLeft: 600, handleWidth: 6 }],
    ['collapsed after a drag to 350', { width: 0, collapsed: true, toggle: '\u25B6', handleLeft: 0, handleWidth: 6 }],
    ['expanded', { width: 350, collapsed: false, toggle: '\u25C0', handleLeft: 350, handleWidth: 6 }],
    ['a collapsed sidebar dragged', { width: 200, collapsed: false, toggle: '\u25C0', handleLeft: 200, handleWidth: 6 }],
  ]);
  assert.equal(await page.getAttribute('#sidebar-toggle', 'title'), 'Collapse sidebar');
  await page.close();

  const fresh = await openReport();
  await fresh.click('#sidebar-toggle');
  await fresh.click('#sidebar-toggle');
  assert.equal((await sidebarState(fresh)).width, 280);
  await fresh.close();
});
