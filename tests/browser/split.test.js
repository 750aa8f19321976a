// What only the split layout (ruv report -split) does: views whose data
// comes by script elements as they first need it. A load that fails, a
// view left while its data loads, and a hash into data not loaded yet.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

// A method name tail long enough that its class fills a chunk of records
// (256 KiB) on its own.
const long = 'x'.repeat(300 << 10);

// Module 0 (python-tests) holds three chunks of records: alpha.ATests,
// alpha.BTests and beta.CTests, one a chunk; modules 1 (shell-tests) and
// 2 (zeta) one each.
function buildSplit(prefix) {
  const dir = h.tempDir(prefix);
  h.writeModules(dir, {
    python: [
      h.perClass('alpha', 'ATests', 'A', [h.method('a1' + long, true, { displayName: 'a1' })]),
      h.perClass('alpha', 'BTests', 'B', [h.method('b1' + long, false, { displayName: 'b1' })]),
      h.perClass('beta', 'CTests', 'C', [h.method('c1', true), h.method('c2', false)]),
    ],
    shell: [h.perClass('ops', 'DeployTests', 'Deploy', [h.method('roll', true)])],
    zeta: [h.perClass('z', 'ZTests', 'Z', [h.method('z1', true)])],
  });
  h.runReport(dir, h.layout === 'split' ? [] : ['-split']);
  return dir;
}

// The page's hash, the content's first three lines and the class header, once
// the page has settled.
async function shown(page) {
  await h.settle(page);
  return page.evaluate(() => ({
    hash: location.hash,
    view: document.getElementById('class-view').innerText.split('\n').slice(0, 3).join(' | '),
    header: (document.querySelector('#class-view .class-name') || { textContent: null }).textContent,
  }));
}

// The split files the page has asked for, in order.
function splitScripts(page) {
  return page.evaluate(() => Array.from(document.scripts, (s) => s.src.split('/').pop())
    .filter((name) => name.startsWith('split.')));
}

test('the report holds a chunk per class here, and the first view loads none of them', async () => {
  const dir = buildSplit('split-files');
  for (const c of [0, 1, 2]) assert.ok(fs.existsSync(path.join(dir, `split.0.classes.${c}.js`)), c);
  assert.ok(!fs.existsSync(path.join(dir, 'split.0.classes.3.js')));
  const page = await h.openAt(browser, dir);
  assert.deepEqual(await splitScripts(page), []);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a chunk that cannot be loaded shows an error in its place; the rest works', async () => {
  const dir = buildSplit('split-missing');
  fs.rmSync(path.join(dir, 'split.0.classes.1.js'));
  const page = await h.openAt(browser, dir, '#?tab=python-tests&pkg=alpha&cls=BTests');
  assert.deepEqual(await shown(page), {
    hash: '#?tab=python-tests&pkg=alpha&cls=BTests', view: 'Could not load split.0.classes.1.js', header: null,
  });
  // Another class of the same package, then one of another package.
  await page.click('#class-list >> text=A');
  assert.deepEqual((await shown(page)).header, 'A');
  await page.click('#package-list >> text=beta');
  await page.click('#class-list >> text=C');
  assert.deepEqual(await shown(page), { hash: '#?tab=python-tests&pkg=beta&cls=CTests', view: '← | C | beta', header: 'C' });
  // Back to the class whose chunk is missing: the error again, asked for once.
  await page.goBack();
  await page.goBack();
  await page.goBack();
  assert.deepEqual((await shown(page)).view, 'Could not load split.0.classes.1.js');
  assert.deepEqual((await splitScripts(page)).filter((s) => s === 'split.0.classes.1.js'), ['split.0.classes.1.js']);
  // The failures view does not need the records' chunks.
  await page.click('#tab-bar >> text=shell-tests');
  assert.equal((await shown(page)).hash, '#?tab=shell-tests');
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

// Whether the split file name has arrived (or failed to).
function loaded(page, name) {
  return page.waitForFunction((n) => Array.from(document.scripts)
    .some((s) => s.src.endsWith('/' + n) && !s.hasAttribute('data-loading')), name);
}

test('a view left while its data loads is not drawn over the newer one', async () => {
  const dir = buildSplit('split-late');
  const server = await h.serve(dir, {
    'split.0.classes.0.js': 400, 'split.0.classes.1.js': 400, 'split.1.index.0.js': 1200, 'split.2.index.0.js': 600,
  });
  try {
    const page = await h.newPage(browser);
    await page.goto(server.url('#?tab=python-tests&pkg=alpha'));
    await page.waitForSelector('#class-list li');
    // ATests's chunk is slow; CTests's comes at once.
    await page.click('#class-list >> text=A');
    assert.equal(await page.innerText('#class-view'), 'Loading\u2026');
    await page.evaluate(() => { location.hash = '#?tab=python-tests&pkg=beta&cls=CTests'; });
    await page.waitForSelector('#class-view .class-name');
    // The slow chunk arrives: CTests stays on show, the hash unchanged.
    assert.deepEqual(await shown(page), { hash: '#?tab=python-tests&pkg=beta&cls=CTests', view: '← | C | beta', header: 'C' });

    // Another module whose index is slow, left at once for the view before:
    // that view is drawn, and the index's arrival draws nothing.
    await page.click('#tab-bar >> text=zeta');
    assert.equal(await page.innerText('#class-view'), 'Loading\u2026');
    await page.goBack();
    assert.deepEqual(await shown(page), { hash: '#?tab=python-tests&pkg=beta&cls=CTests', view: '← | C | beta', header: 'C' });

    // A class whose chunk is slow, left for a module whose index is slower:
    // the chunk's arrival does not draw its class over that module's notice.
    await page.evaluate(() => { location.hash = '#?tab=python-tests&pkg=alpha&cls=BTests'; });
    await page.click('#tab-bar >> text=shell-tests');
    await loaded(page, 'split.0.classes.1.js');
    assert.equal(await page.innerText('#class-view'), 'Loading\u2026');
    assert.equal((await shown(page)).hash, '#?tab=shell-tests');
    assert.equal(await page.$('#class-view .class-name'), null);

    // The failures view of the first module, then the class left while it
    // loaded, drawn now that its records are there.
    await page.evaluate(() => { location.hash = '#?tab=python-tests&view=failures'; });
    await h.settle(page);
    assert.deepEqual(await page.$$eval('.failure-method', (els) => els.map((el) => el.textContent)), ['b1', 'c2']);
    await page.evaluate(() => { location.hash = '#?tab=python-tests&pkg=alpha&cls=ATests'; });
    assert.equal((await shown(page)).header, 'A');
    assert.deepEqual(page.scriptErrors, []);
    await page.close();
  } finally {
    await server.close();
  }
});

// A search by method name waits for every module's index and method
// names; each file that arrives redraws the results once, however often
// the search was drawn while it loaded (a redraw per drawing meanwhile
// multiplied: the page hung on ten modules).
test('a method-name search over many modules draws its results once per file that arrives', { timeout: 60000 }, async () => {
  const dir = h.tempDir('split-search');
  const modules = {};
  for (let m = 0; m < 12; m++) {
    modules[`mod${m}`] = Array.from({ length: 100 }, (_, c) => h.perClass(`pkg${c % 4}`, `C${m}x${c}Tests`, `C ${c}`,
      [0, 1, 2].map((i) => h.method(`handles_${m}_${c}_${i}`, true))));
  }
  h.writeModules(dir, modules);
  h.runReport(dir, h.layout === 'split' ? [] : ['-split']);
  const page = await h.openAt(browser, dir);
  await page.evaluate(() => {
    window.redraws = 0;
    new MutationObserver(() => { window.redraws++; })
      .observe(document.getElementById('search-results'), { childList: true });
  });
  await page.fill('#search', 'handles_7_42_');
  await h.settle(page);
  await page.waitForFunction(() => !/Loading/.test(document.getElementById('search-results').textContent));
  assert.match(await page.textContent('#search-results .search-results-head'), /^1 class matches in 1 module/);
  // The first drawing, and one for each of 11 indexes and 12 method files.
  const redraws = await page.evaluate(() => window.redraws);
  assert.ok(redraws <= 1 + 11 + 12, `${redraws} redraws`);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});

test('a hash opens a class whose module and chunk are not loaded yet', async (t) => {
  const dir = buildSplit('split-hash');
  const cases = [
    // The first view holds the first module's package list alone: its
    // index comes when a class page needs it.
    ['#?tab=python-tests&pkg=beta&cls=CTests&method=c2', 'C', ['split.0.index.0.js', 'split.0.classes.2.js']],
    ['#?tab=shell-tests&pkg=ops&cls=DeployTests', 'Deploy', ['split.1.index.0.js', 'split.1.classes.0.js']],
  ];
  for (const [hash, header, scripts] of cases) {
    await t.test(hash, async () => {
      const page = await h.openAt(browser, dir, hash);
      assert.deepEqual(await shown(page), { hash, view: `← | ${header} | ${hash.match(/pkg=(\w+)/)[1]}`, header });
      assert.deepEqual(await splitScripts(page), scripts);
      if (hash.includes('method=')) {
        // The method the hash names is flashed once its record is there.
        assert.deepEqual(await page.$$eval('.method-heading.flash', (els) => els.length), 1);
      }
      assert.deepEqual(page.scriptErrors, []);
      await page.close();
    });
  }
});

test('a record read back through JSON.parse of its literal equals the record written', async () => {
  const odd = 'it\'s "q" \\ back\\\\slash \n line \r ret \u2028 ls \u2029 ps \u0001 ctl \t tab </script> é 😀';
  const record = h.perClass('p k', odd, odd, [h.method(odd, false, { displayName: `${odd} 2` }), h.method('b', true)]);
  const dir = h.tempDir('split-roundtrip');
  h.writeModules(dir, { python: [record] });
  h.runReport(dir, h.layout === 'split' ? [] : ['-split']);
  const file = path.join(dir, 'python', '00000.json');
  const page = await h.openAt(browser, dir, `#?tab=python-tests&pkg=${encodeURIComponent('p k')}&cls=${encodeURIComponent(odd)}`);
  const read = await page.evaluate((key) => window.ruvSplitData['0.classes.0'][key], `p k.${odd}`);
  assert.deepEqual(read, JSON.parse(fs.readFileSync(file, 'utf8')));
  // The class page draws it (its header as either layout draws it).
  assert.notEqual((await shown(page)).header, null);
  assert.deepEqual(page.scriptErrors, []);
  await page.close();
});
