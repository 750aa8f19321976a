// Shared pieces of the viewer's browser tests: one headless Chromium per test
// file, report directories built from per-class JSON fixtures, a loopback
// server, and readers for what the page shows.
'use strict';

const { chromium } = require('playwright-core');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const repoRoot = path.resolve(__dirname, '..', '..');
const viewerDir = path.join(repoRoot, 'viewer');
const viewerFiles = ['index.html', 'viewer.js', 'viewer.css'];

const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: chromiumArgs,
  });
}

// A fresh page whose window size leaves room for the sidebar, the content and
// the details panel side by side. Pages of one browser share one context,
// which is much quicker than a context per page.
const contexts = new WeakMap();
async function newPage(browser) {
  if (!contexts.has(browser)) {
    contexts.set(browser, await browser.newContext({ viewport: { width: 1280, height: 800 } }));
  }
  const page = await contexts.get(browser).newPage();
  const errors = [];
  page.on('pageerror', (err) => errors.push(err.message));
  page.scriptErrors = errors;
  return page;
}

const tempRoots = [];

function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `ruv-browser-${prefix}-`));
  tempRoots.push(dir);
  return dir;
}

process.on('exit', () => {
  for (const dir of tempRoots) {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// ---- Fixtures ----

// A per-class record with its members in the file's field order.
function perClass(pkg, className, displayName, methods, extra = {}) {
  return { packageName: pkg, className, displayName, ...extra, methods };
}

function method(name, success, extra = {}) {
  const md = { methodName: name, displayName: extra.displayName ?? name };
  if (success !== undefined) md.success = success;
  const rest = { ...extra };
  delete rest.displayName;
  return Object.assign(md, rest);
}

// Writes each module's records as per-class JSON files, in file-name order.
function writeModules(reportDir, modules) {
  for (const [dirName, records] of Object.entries(modules)) {
    const moduleDir = path.join(reportDir, dirName);
    fs.mkdirSync(moduleDir, { recursive: true });
    records.forEach((record, i) => {
      const file = path.join(moduleDir, `${String(i).padStart(5, '0')}.json`);
      fs.writeFileSync(file, JSON.stringify(record, null, 2) + '\n');
    });
  }
}

function ruvBinary() {
  const binary = process.env.RUV_BINARY;
  if (!binary) {
    throw new Error('RUV_BINARY must name the built ruv binary');
  }
  return binary;
}

// Turns a report directory of module directories into a finished report with
// the real report command.
// RUV_LAYOUT=split runs every test that builds its report against the
// split layout (ruv report -split), whose views load their data as they
// need it.
const layout = process.env.RUV_LAYOUT === 'split' ? 'split' : 'default';

function runReport(reportDir, args = []) {
  const flags = layout === 'split' ? ['-split'] : [];
  return execFileSync(ruvBinary(), ['report', '-dir', reportDir, ...flags, ...args], { encoding: 'utf8' });
}

// A finished report built by the report command from per-class records:
// { python: [records...], shell: [...] } gives the modules python-tests and
// shell-tests.
function buildReport(modules, prefix = 'report') {
  const dir = tempDir(prefix);
  writeModules(dir, modules);
  runReport(dir);
  return dir;
}

// ---- Data scripts written by the tests themselves ----
// For what the report command never writes: fields outside the per-class
// record, broken or late data scripts, unusual module lists.

// JSON text as the data scripts carry it: two-space indentation and
// HTML-safe escaping of the characters that could end a script.
function jsonText(value) {
  return JSON.stringify(value, null, 2).replace(/[<>&\u2028\u2029]/g,
    (ch) => '\\u' + ch.charCodeAt(0).toString(16).padStart(4, '0'));
}

// The report index of a list of records: first record of a class key wins.
function aggregate(records) {
  const indexData = {};
  const classData = {};
  for (const record of records) {
    const key = `${record.packageName}.${record.className}`;
    if (Object.prototype.hasOwnProperty.call(classData, key)) continue;
    const pkg = indexData[record.packageName] ??=
      { package: record.packageName, passed: 0, failed: 0, skipped: 0, classes: [] };
    const entry = { name: record.className, displayName: record.displayName, passed: 0, failed: 0, skipped: 0 };
    for (const md of record.methods ?? []) {
      const outcome = md.success === true ? 'passed' : md.success === false ? 'failed' : 'skipped';
      entry[outcome]++;
      pkg[outcome]++;
    }
    pkg.classes.push(entry);
    classData[key] = record;
  }
  const packages = Object.keys(indexData).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  return { packages, indexData, classData };
}

function installViewer(dir) {
  for (const name of viewerFiles) {
    fs.copyFileSync(path.join(viewerDir, name), path.join(dir, name));
  }
}

function moduleScript(name, index) {
  return `ruvAddModule(${JSON.stringify(name)}, ${jsonText(index)});\n`;
}

// A report directory with the viewer and hand-made data scripts:
// modules maps display names to records (null: no data script for it),
// list is the module list (absent: no modules.jsonp), combined the records
// of data.jsonp (absent: no data.jsonp), scripts any further files by name.
function writeReport({ modules = {}, list, combined, scripts = {} }, prefix = 'written') {
  const dir = tempDir(prefix);
  installViewer(dir);
  for (const [name, records] of Object.entries(modules)) {
    if (records !== null) {
      fs.writeFileSync(path.join(dir, `data.${name}.jsonp`), moduleScript(name, aggregate(records)));
    }
  }
  if (list !== undefined) {
    fs.writeFileSync(path.join(dir, 'modules.jsonp'),
      `ruvModulesList([${list.map((n) => JSON.stringify(n)).join(', ')}]);\n`);
  }
  if (combined !== undefined) {
    fs.writeFileSync(path.join(dir, 'data.jsonp'), `ruvCallback(${jsonText(aggregate(combined))});\n`);
  }
  for (const [name, text] of Object.entries(scripts)) {
    fs.writeFileSync(path.join(dir, name), text);
  }
  return dir;
}

// Adds history.jsonp, the report's history across runs, to a report directory.
function writeHistory(dir, history) {
  fs.writeFileSync(path.join(dir, 'history.jsonp'), `ruvHistory(${jsonText(history)});\n`);
}

function fileUrl(dir, hash = '') {
  return 'file://' + path.join(dir, 'index.html') + hash;
}

// ---- Loopback server ----

// Serves dir on 127.0.0.1; delays (also settable on the result) maps a file
// name to milliseconds to hold back its answer, so tests can choose the order
// in which scripts arrive.
async function serve(dir, delays = {}) {
  const handle = { delays };
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.jsonp': 'text/javascript', '.css': 'text/css' };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).slice(1) || 'index.html';
    const file = path.join(dir, name);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const answer = () => {
      res.writeHead(200, {
        'Content-Type': types[path.extname(name)] ?? 'application/octet-stream',
        'Cache-Control': 'no-store',
      });
      res.end(fs.readFileSync(file));
    };
    setTimeout(answer, handle.delays[name] ?? 0);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return Object.assign(handle, {
    url: (hash = '') => `http://127.0.0.1:${port}/index.html${hash}`,
    close: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  });
}

// ---- Reading the page ----

// Lets queued hash-change events run before the page is read.
// Data scripts the split layout is still loading count as unsettled.
async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => {
    const check = () => {
      if (document.querySelector('script[data-loading]') === null) {
        requestAnimationFrame(() => setTimeout(resolve, 0));
      } else {
        setTimeout(check, 5);
      }
    };
    requestAnimationFrame(() => setTimeout(check, 0));
  }));
}

// What the sidebar and the content area show, in a form tests can compare whole.
async function snapshot(page) {
  await settle(page);
  return page.evaluate(() => {
    const entries = (selector) => Array.from(document.querySelectorAll(selector), (el) =>
      (el.classList.contains('active') ? '*' : '') + el.textContent);
    return {
      hash: location.hash,
      tabs: entries('#tab-bar .tab'),
      packages: entries('#package-list li'),
      classes: entries('#class-list li'),
      view: document.getElementById('class-view').innerText,
    };
  });
}

async function open(page, url) {
  await page.goto(url);
  await settle(page);
}

// A new page of browser showing the report in dir from disk at hash.
async function openAt(browser, dir, hash = '') {
  const page = await newPage(browser);
  await open(page, fileUrl(dir, hash));
  return page;
}

module.exports = {
  aggregate,
  buildReport,
  fileUrl,
  launchBrowser,
  layout,
  method,
  newPage,
  open,
  openAt,
  perClass,
  repoRoot,
  runReport,
  ruvBinary,
  serve,
  settle,
  snapshot,
  tempDir,
  writeModules,
  writeHistory,
  writeReport,
};
