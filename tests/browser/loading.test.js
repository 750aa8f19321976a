// The page's structure and how it loads its data scripts: module lists,
// missing, late and repeated modules, and the fallback to the combined data.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

const shop = h.perClass('shop', 'CartTests', 'Cart', [h.method('add', true), h.method('pay', false)]);
const auth = h.perClass('auth', 'LoginTests', 'Login', [h.method('login', true)]);
const deploy = h.perClass('ops', 'DeployTests', 'Deploy', [h.method('roll', undefined)]);

// Counts how often the tab bar is drawn (once per rendering of a page with
// several modules) and notes what the content area showed when viewer.js
// had run.
function watchRendering(page) {
  return page.addInitScript(() => {
    window.__tabBarDraws = 0;
    window.__afterViewerJs = null;
    new MutationObserver((records) => {
      for (const r of records) {
        if (r.target.id === 'tab-bar' && r.addedNodes.length > 0) window.__tabBarDraws++;
      }
    }).observe(document, { childList: true, subtree: true });
    document.addEventListener('load', (event) => {
      if (/viewer\.js$/.test(event.target.src || '')) {
        window.__afterViewerJs = document.getElementById('class-view').textContent;
      }
    }, true);
  });
}

// Element ids, classes and own texts of the body, one line per element.
function outline(page) {
  return page.evaluate(() => {
    const lines = [];
    const walk = (el, depth) => {
      if (el.tagName === 'SCRIPT') return;
      const own = Array.from(el.childNodes)
        .filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.data.trim()).join('');
      const attrs = ['id', 'class', 'title'].filter((a) => el.hasAttribute(a))
        .map((a) => `${a}=${el.getAttribute(a)}`);
      lines.push('  '.repeat(depth) + [el.tagName.toLowerCase(), ...attrs, own].filter(Boolean).join(' '));
      for (const child of el.children) walk(child, depth + 1);
    };
    for (const child of document.body.children) walk(child, 0);
    return lines.join('\n');
  });
}

test('without viewer.js the page shows its bare structure and keeps "Loading..."', async () => {
  const dir = h.writeReport({ modules: { a: [shop] }, list: ['a'], combined: [shop] });
  fs.rmSync(path.join(dir, 'viewer.js'));
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir));
  assert.equal(await page.title(), 'RUV Test Results');
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en');
  assert.equal(await page.evaluate(() => document.characterSet), 'UTF-8');
  assert.equal(await outline(page), [
    'div id=tab-bar',
    'div id=main-layout',
    '  div id=sidebar',
    '    h2 Packages',
    '    ul id=package-list',
    '    h3 Classes',
    '    ul id=class-list',
    '  div id=sidebar-resize-handle',
    '    button id=sidebar-toggle title=Collapse sidebar \u25C0',
    '  div id=content',
    '    div id=class-view',
    '      p Loading...',
    'div id=modal class=dormant',
    '  div class=modal-header',
    '    span class=title Details',
    '    button id=modal-clear-all Clear all',
    '    button id=modal-close \u00D7',
    '  div class=modal-body',
    ...['class', 'method', 'other'].flatMap((slot) => [
      `    div id=modal-slot-${slot} class=modal-slot empty`,
      '      div class=modal-slot-header',
      '        span',
      '        button class=modal-slot-close \u00D7',
      '      div class=modal-slot-body',
    ]),
  ].join('\n'));
  assert.deepEqual(await page.evaluate(() =>
    Array.from(document.querySelectorAll('head link, body > script'), (s) => s.getAttribute('href') ?? s.getAttribute('src'))),
  // A module's data script goes to the end of the body as it stands while
  // modules.jsonp runs, which is before the scripts that follow it.
  ['viewer.css', null, 'modules.jsonp', 'data.a.jsonp', 'data.jsonp', 'viewer.js']);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a module list of one name draws no tab bar and makes that module current', async () => {
  const dir = h.buildReport({ python: [shop, auth] });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir));
  assert.deepEqual(await h.snapshot(page), {
    hash: '',
    tabs: [],
    packages: ['auth', 'shop'],
    classes: [],
    view: 'Select a package and class to view results.',
  });
  assert.equal(await page.evaluate(() => document.getElementById('tab-bar').offsetHeight), 0);
  await page.click('text=shop');
  assert.equal((await h.snapshot(page)).hash, '#?tab=python-tests&pkg=shop');
  await page.close();
});

test('a listed module whose data script is missing is shown empty', async () => {
  const dir = h.writeReport({ modules: { a: [shop], b: null, c: [auth] }, list: ['a', 'b', 'c'] });
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir));
  assert.deepEqual((await h.snapshot(page)).tabs, ['*a', 'b', 'c']);
  await page.click('#tab-bar >> text=b');
  const shown = await h.snapshot(page);
  assert.deepEqual({ ...shown, tabs: shown.tabs.filter((t) => t.startsWith('*')) }, {
    hash: '#?tab=b',
    tabs: ['*b'],
    packages: ['No packages found. Run tests first.'],
    classes: [],
    view: 'Select a package and class to view results.',
  });
  assert.equal(await page.$eval('#package-list li', (li) => getComputedStyle(li).color), 'rgb(231, 76, 60)');
  await page.close();
});

test('the page renders once, from whichever script completes the set of modules', async (t) => {
  const dir = h.writeReport({ modules: { a: [shop], b: [auth] }, list: ['a', 'b'] });
  const server = await h.serve(dir, {});
  t.after(() => server.close());
  const cases = [
    {
      name: 'a module after viewer.js: waiting text, then its registration renders',
      delays: { 'data.a.jsonp': 700 },
      afterViewerJs: 'Loading test results...',
    },
    {
      name: 'every module before viewer.js: the start-up decision renders',
      delays: { 'data.a.jsonp': 200, 'viewer.js': 900 },
      afterViewerJs: '← Back to packagesPackage: shop',
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      server.delays = c.delays;
      const page = await h.newPage(browser);
      await watchRendering(page);
      await h.open(page, server.url());
      assert.equal((await page.evaluate(() => window.__afterViewerJs)).slice(0, c.afterViewerJs.length),
        c.afterViewerJs);
      assert.equal(await page.evaluate(() => window.__tabBarDraws), 1);
      // However the scripts arrived, a is the first tab, as the module list
      // has it, and the module on show; its only package is selected at once.
      const shown = await h.snapshot(page);
      assert.deepEqual({ ...shown, view: undefined }, {
        hash: '#?tab=a&pkg=shop',
        tabs: ['*a', 'b'],
        packages: ['*shop'],
        classes: ['Cart (1/1/0)'],
        view: undefined,
      });
      assert.match(shown.view, /^← Back to packages\nPackage: shop\n/);
      await page.close();
    });
  }
});

test('without a module list the combined data shows as one module without tabs', async (t) => {
  const cases = [
    { name: 'no modules.jsonp', list: undefined },
    { name: 'an empty module list', list: [] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const dir = h.writeReport({ list: c.list, combined: [shop, auth] });
      const page = await h.newPage(browser);
      await h.open(page, h.fileUrl(dir));
      assert.deepEqual(await h.snapshot(page), {
        hash: '',
        tabs: [],
        packages: ['auth', 'shop'],
        classes: [],
        view: 'Select a package and class to view results.',
      });
      await page.click('#package-list >> text=shop');
      await page.click('#class-list >> text=Cart');
      const selected = await h.snapshot(page);
      assert.equal(selected.hash, '#?pkg=shop&cls=CartTests');
      assert.deepEqual(selected.classes, ['*Cart (1/1/0)']);

      // With no module current, the summary's back link empties the hash;
      // going back in history shows the summary again.
      await page.click('#back-link');
      await page.click('#back-link');
      const back = await h.snapshot(page);
      assert.deepEqual([back.hash, back.classes, back.view], ['', [], 'Select a package and class to view results.']);
      await page.goBack();
      const summary = await h.snapshot(page);
      assert.deepEqual([summary.hash, summary.classes], ['#?pkg=shop', ['Cart (1/1/0)']]);
      assert.match(summary.view, /^← Back to packages\nPackage: shop\n/);

      await page.goto('about:blank');
      await h.open(page, h.fileUrl(dir, '#?pkg=shop&cls=CartTests'));
      assert.deepEqual(await h.snapshot(page), selected);
      await page.close();
    });
  }
});

test('with neither data script the package list says there is nothing to show', async () => {
  const dir = h.writeReport({});
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir));
  assert.deepEqual(await h.snapshot(page), {
    hash: '',
    tabs: [],
    packages: ['No packages found. Run tests first.'],
    classes: [],
    view: '',
  });
  assert.equal(await page.$('script[src="data.jsonp"]'), null);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('two module directories with one display name load as one module', async () => {
  const dir = h.buildReport({ shell: [shop], 'shell-tests': [auth, deploy] });
  if (h.layout === 'split') {
    // The split layout lists the shared name once, with the last module's data.
    assert.ok(!fs.existsSync(path.join(dir, 'split.1.index.0.js')));
  } else {
    assert.equal(fs.readFileSync(path.join(dir, 'modules.jsonp'), 'utf8'),
      'ruvModulesList(["shell-tests", "shell-tests"]);\n');
  }
  const page = await h.newPage(browser);
  await h.open(page, h.fileUrl(dir));
  assert.deepEqual(await h.snapshot(page), {
    hash: '',
    tabs: [],
    packages: ['auth', 'ops'],
    classes: [],
    view: 'Select a package and class to view results.',
  });
  await page.close();
});

test('module names holding "#", "?", "%" or a blank load their own data script', async (t) => {
  const names = ['x#1', 'y?2', 'z%3', 'a b'];
  const dir = h.buildReport(Object.fromEntries(names.map((n) =>
    [n, [h.perClass(`pkg-${n}`, 'T', 'T', [h.method('m', true)])]])));
  const server = await h.serve(dir);
  t.after(() => server.close());
  for (const [how, url] of [['from disk', h.fileUrl(dir)], ['over HTTP', server.url()]]) {
    await t.test(how, async () => {
      const page = await h.newPage(browser);
      await h.open(page, url);
      const shown = [];
      for (const name of names) {
        await page.click(`#tab-bar .tab[data-module="${name}"]`);
        shown.push((await h.snapshot(page)).packages.join());
      }
      assert.deepEqual(shown, names.map((n) => `pkg-${n}`));
      await page.close();
    });
  }
});
