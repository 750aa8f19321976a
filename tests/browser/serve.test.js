// The viewer served by `ruv serve`: a report built by the report command and
// opened at "/" loads its page, script, style sheet and every data script
// over HTTP, with types the browser accepts for script elements.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const net = require('node:net');
const h = require('./helpers');

let browser;
before(async () => { browser = await h.launchBrowser(); });
after(async () => { await browser.close(); });

const shop = h.perClass('shop', 'CartTests', 'Cart', [h.method('add', true), h.method('pay', false)]);
const auth = h.perClass('auth', 'LoginTests', 'Login', [h.method('login', true)]);
const deploy = h.perClass('ops', 'DeployTests', 'Deploy', [h.method('roll', undefined)]);

// A loopback port nobody listens on right now.
async function freePort() {
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  const { port } = probe.address();
  await new Promise((resolve) => probe.close(resolve));
  return port;
}

function canConnect(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Starts `ruv serve` on dir and waits until it accepts connections; stop()
// ends it by its pid.
async function startServe(dir) {
  const port = await freePort();
  const child = spawn(process.env.RUV_BINARY, ['serve', '-dir', dir, '-addr', `127.0.0.1:${port}`],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { output += chunk; });
  const deadline = Date.now() + 5000;
  while (!(await canConnect(port))) {
    if (child.exitCode !== null || Date.now() > deadline) {
      child.kill();
      throw new Error(`ruv serve did not start: ${output}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return {
    origin: `http://127.0.0.1:${port}`,
    output: () => output,
    stop: async () => {
      child.kill('SIGTERM');
      if (child.exitCode === null) await once(child, 'exit');
    },
  };
}

test('a report opened at "/" of ruv serve loads every data script', async () => {
  const dir = h.buildReport({ python: [shop], shell: [auth, deploy] }, 'serve');
  const server = await startServe(dir);
  try {
    const page = await h.newPage(browser);
    const answers = {};
    page.on('response', (res) => {
      answers[new URL(res.url()).pathname] = `${res.status()} ${res.headers()['content-type']}`;
    });
    await h.open(page, `${server.origin}/`);
    await page.waitForSelector('#tab-bar .tab');
    // The split layout's module list holds the first view; the page asks for
    // data.jsonp as ever, which that layout does not write. The first
    // module has one package, which opens: its classes come with the
    // module's index.
    const data = h.layout === 'split' ? {
      '/modules.jsonp': '200 text/plain; charset=utf-8',
      '/data.jsonp': '404 text/plain; charset=utf-8',
      '/split.0.index.0.js': '200 text/javascript; charset=utf-8',
    } : {
      '/modules.jsonp': '200 text/plain; charset=utf-8',
      '/data.jsonp': '200 text/plain; charset=utf-8',
      '/data.python-tests.jsonp': '200 text/plain; charset=utf-8',
      '/data.shell-tests.jsonp': '200 text/plain; charset=utf-8',
    };
    assert.deepEqual(answers, {
      '/': '200 text/html; charset=utf-8',
      '/viewer.css': '200 text/css; charset=utf-8',
      '/viewer.js': '200 text/javascript; charset=utf-8',
      ...data,
      // The viewer asks for the history across runs, which this report lacks.
      '/history.jsonp': '404 text/plain; charset=utf-8',
    });
    const shown = await h.snapshot(page);
    assert.deepEqual(shown.tabs.map((t) => t.replace('*', '')).sort(), ['python-tests', 'shell-tests']);
    assert.ok(shown.packages.length > 0);
    assert.deepEqual(page.scriptErrors, []);
    assert.equal(server.output(), `ruv serve: serving ${dir} on ${server.origin.slice('http://'.length)}\n`);
  } finally {
    await server.stop();
  }
});

test('"/index.html" of ruv serve redirects to "/" and the viewer still loads', async () => {
  const dir = h.buildReport({ python: [shop] }, 'serve-redirect');
  const server = await startServe(dir);
  try {
    const page = await h.newPage(browser);
    await h.open(page, `${server.origin}/index.html#python-tests`);
    await page.waitForSelector('#package-list li');
    assert.equal(new URL(page.url()).pathname, '/');
    assert.deepEqual((await h.snapshot(page)).packages.map((p) => p.replace('*', '')), ['shop']);
    assert.deepEqual(page.scriptErrors, []);
  } finally {
    await server.stop();
  }
});
