// Two instances on one machine, each a live processor in its own page server
// (build/bin/varnolt_page_server) sharing one port registry, as two plug-ins
// in a studio do. The browser reaches them as a phone does, at a LAN address
// (http://192.168.1.20:PORT): a small proxy on loopback hands each request to
// the port it names on 127.0.0.1, with the Host the browser wrote.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { forward, launchChromium, lineReader } from './support.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const buildDir = path.resolve(process.env.VARNOLT_BUILD || path.join(here, '..', '..', 'build'));
const serverPath = path.join(buildDir, 'bin', 'varnolt_page_server');
const lanHost = '192.168.1.20';

let home, proxy, context, profileDir;
const servers = [];

// A page server: its port, key, and a command channel answering "ok".
async function startServer() {
  const child = spawn(serverPath, ['180'], { stdio: ['pipe', 'pipe', 'inherit'],
                                            env: { ...process.env, VARNOLT_PAGE_HOME: home } });
  const next = lineReader(child.stdout);
  const first = await next();
  const m = /^port (\d+) key ([A-Za-z0-9_-]{22})$/.exec(first);
  assert.ok(m, `page server said ${first}`);
  const server = {
    child, port: Number(m[1]), key: m[2],
    async command(text) {
      child.stdin.write(text + '\n');
      assert.equal(await next(), 'ok', text);
    },
  };
  servers.push(server);
  return server;
}

const lan = (s) => `http://${lanHost}:${s.port}`;
const data = async (s) => (await fetch(`http://127.0.0.1:${s.port}/data`)).json();

// The list as the page shows it: each row's label, its caption and where it leads.
const rows = (p) => p.$$eval('#insts > *', (els) => els.map((e) => ({
  label: e.querySelector('.il').textContent, info: e.querySelector('.ip').textContent,
  current: e.classList.contains('cur'), href: e.getAttribute('href') })));

async function waitFor(p, fn, arg, what, timeout = 6000) {
  try {
    await p.waitForFunction(fn, arg, { timeout });
  } catch {
    assert.fail(`${what}: the page shows label ${JSON.stringify(await p.textContent('#label'))}, list ${JSON.stringify(await rows(p))}`);
  }
}

const labelIs = (p, t) => waitFor(p, (x) => document.getElementById('label').textContent === x, t, `label ${t}`);
const listed = (p, n) => waitFor(p, (k) => document.querySelectorAll('#insts > *').length === k && !document.getElementById('insts').hidden, n, `${n} rows`);

let a, b;

before(async () => {
  home = mkdtempSync(path.join(tmpdir(), 'varnolt-instances-'));
  a = await startServer();
  b = await startServer();
  await a.command('track Master Bus');

  proxy = http.createServer((req, res) => {
    const target = new URL(req.url);
    forward(req, res, target.port, target);
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));

  profileDir = mkdtempSync(path.join(tmpdir(), 'varnolt-chromium-'));
  context = await launchChromium(profileDir, proxy.address().port);
});

after(async () => {
  await context?.close();
  proxy?.close();
  if (profileDir) rmSync(profileDir, { recursive: true, force: true });
  for (const s of servers) {
    if (s.child.exitCode === null && s.child.signalCode === null) {
      s.child.stdin.end();
      await new Promise((resolve) => s.child.once('exit', resolve));
    }
  }
  if (home) rmSync(home, { recursive: true, force: true });
});

test('each page shows its own label, and the list shows both instances', async () => {
  const pa = await context.newPage(), pb = await context.newPage();
  try {
    await pa.goto(`${lan(a)}/#k=${a.key}`);
    await pb.goto(`${lan(b)}/#k=${b.key}`);
    await labelIs(pa, 'Master Bus');
    await labelIs(pb, `varnolt_page_server \u00b7 ${b.port}`);
    assert.equal((await data(a)).label, 'Master Bus');
    // The label is written as it is (no escapes for the dot), in its place
    // on the wire: after the target, before the members appended since.
    const raw = await (await fetch(`http://127.0.0.1:${b.port}/data`)).text();
    assert.ok(raw.includes(`,"target":-23.0,"label":"varnolt_page_server \u00b7 ${b.port}","profile":`), raw);

    for (const p of [pa, pb]) await listed(p, 2);
    const fromA = await rows(pa);
    const ordered = [a, b].sort((x, y) => x.port - y.port);
    assert.deepEqual(fromA.map((r) => r.info), ordered.map((s) => `Program \u00b7 ${s.port}`));
    const selfRow = fromA.find((r) => r.current), otherRow = fromA.find((r) => !r.current);
    assert.equal(selfRow.label, 'Master Bus');
    assert.equal(selfRow.href, null, 'the page itself is no link');
    assert.equal(otherRow.label, `varnolt_page_server \u00b7 ${b.port}`);
    // The list sits under the title, above the meters.
    const order = await pa.evaluate(() => ['label', 'insts', 'pL'].map((id) => document.getElementById(id).getBoundingClientRect().top));
    assert.ok(order[0] < order[1] && order[1] < order[2], `${order}`);
  } finally {
    await pa.close();
    await pb.close();
  }
});

test('a paired page opens the other instance paired: its controls work there', async () => {
  const p = await context.newPage();
  try {
    await p.goto(`${lan(a)}/#k=${a.key}`);
    await listed(p, 2);
    const before = (await data(b)).pdm;
    await p.click('#insts a');
    await p.waitForURL(`${lan(b)}/#k=${b.key}`);
    await labelIs(p, `varnolt_page_server \u00b7 ${b.port}`);
    assert.equal(await p.isVisible('#pair'), false);
    for (const button of await p.$$('button')) assert.equal(await button.isEnabled(), true);
    await p.locator('.cr', { hasText: 'DITHER MODE' }).locator('button').click();
    await waitFor(p, (t) => document.getElementById('v_dm').textContent !== t, before, 'dither mode stepped');
    assert.notEqual((await data(b)).pdm, before);
    assert.equal((await data(a)).pdm, before, 'the first instance changed too');

    // And back again, still paired.
    await listed(p, 2);
    await p.click('#insts a');
    await p.waitForURL(`${lan(a)}/#k=${a.key}`);
    await labelIs(p, 'Master Bus');
  } finally {
    await p.close();
  }
});

test('an unpaired page learns nothing of the other instances: it only reads', async () => {
  // From another machine the list (track names, other instances) is the
  // paired phone's alone; the unpaired page still shows its own readings.
  const p = await context.newPage();
  const asked = [];
  p.on('request', (r) => { if (r.url().includes('/instances')) asked.push(r.headers()['x-varnolt-key'] ?? null); });
  try {
    await p.goto(`${lan(a)}/`);
    await labelIs(p, 'Master Bus');
    const answer = await p.evaluate(() => fetch('/instances').then(async (r) => [r.status, await r.text()]));
    assert.equal(answer[0], 403);
    for (const secret of ['"key"', a.key, b.key, `${b.port}`, 'varnolt_page_server']) assert.ok(!answer[1].includes(secret), answer[1]);
    await p.waitForTimeout(2500); // the page asks for the list every 2 s
    assert.equal(await p.isHidden('#insts'), true);
    assert.equal((await rows(p)).length, 0);
    assert.deepEqual([...new Set(asked)], [null], 'the unpaired page sent a key');
    assert.equal(await p.isVisible('#pair'), true);
    for (const button of await p.$$('button')) assert.equal(await button.isDisabled(), true);

    // Even forced, a request without the key changes nothing from the LAN.
    const before = [(await data(a)).pdm, (await data(b)).pdm];
    const own = await p.evaluate(() => fetch('/cycle?p=ditherMode').then((r) => r.status));
    assert.equal(own, 403);
    await p.waitForTimeout(200);
    assert.deepEqual([(await data(a)).pdm, (await data(b)).pdm], before);
  } finally {
    await p.close();
  }
});

test('hostile track names are shown as text, everywhere', async () => {
  const hostile = '<img src=x onerror="window.pwned=1">"},{"port":1,"key":"x"}\\';
  await b.command(`track ${hostile}`);
  const pa = await context.newPage(), pb = await context.newPage();
  try {
    await pa.goto(`${lan(a)}/#k=${a.key}`);
    await pb.goto(`${lan(b)}/#k=${b.key}`);
    await labelIs(pb, hostile);
    await waitFor(pa, (t) => [...document.querySelectorAll('#insts .il')].some((e) => e.textContent === t), hostile,
                  'the hostile name in the list');
    for (const p of [pa, pb]) {
      assert.equal(await p.$$eval('img', (els) => els.length), 0);
      assert.equal(await p.evaluate(() => window.pwned), undefined);
      await listed(p, 2);
    }
    assert.equal((await data(b)).label, hostile);
  } finally {
    await pa.close();
    await pb.close();
    await b.command('track ');
  }
});

test('a renamed track shows on its page at once and in the others\' lists soon after', async () => {
  const pa = await context.newPage(), pb = await context.newPage();
  try {
    await pa.goto(`${lan(a)}/#k=${a.key}`);
    await pb.goto(`${lan(b)}/#k=${b.key}`);
    await labelIs(pa, 'Master Bus');
    await a.command('track Mix Bus');
    await labelIs(pa, 'Mix Bus');
    await waitFor(pb, () => [...document.querySelectorAll('#insts .il')].some((e) => e.textContent === 'Mix Bus'), null,
                  'the rename in the other list');
  } finally {
    await pa.close();
    await pb.close();
    await a.command('track Master Bus');
  }
});

test('label and list fit phone widths without wrapping', async () => {
  await a.command('from 13');
  await b.command('track Vocal Stem Print \u2013 Alternative Version With A Long Name');
  const p = await context.newPage();
  try {
    await p.goto(`${lan(a)}/#k=${a.key}`);
    await listed(p, 2);
    await waitFor(p, () => /Vocal Stem/.test(document.getElementById('insts').textContent), null, 'the long name');
    mkdirSync(buildDir, { recursive: true });
    for (const width of [320, 360, 390, 430]) {
      await p.setViewportSize({ width, height: 844 });
      const faults = await p.evaluate(() => {
        const out = [];
        const w = document.documentElement.clientWidth;
        if (document.documentElement.scrollWidth > w) out.push(`page ${document.documentElement.scrollWidth} px wide`);
        for (const e of [document.getElementById('label'), ...document.querySelectorAll('#insts > *, #insts span')]) {
          const r = e.getBoundingClientRect();
          const line = parseFloat(getComputedStyle(e).fontSize) * 1.6;
          if (r.height > line + 16) out.push(`${e.id || e.className} ${r.height} px high`);
          if (r.left < 0 || r.right > w) out.push(`${e.id || e.className} off screen`);
        }
        return out;
      });
      assert.deepEqual(faults, [], `${width} px`);
      await p.waitForTimeout(300);
      await p.evaluate(() => window.scrollTo(0, 0));
      await p.screenshot({ path: path.join(buildDir, `remote-page-${width}-instances.png`), fullPage: true });
    }
  } finally {
    await p.close();
    await b.command('track ');
  }
});

test('phone-size screenshot with two instances', async () => {
  await b.command('track Stems');
  await a.command('from 13');
  const p = await context.newPage();
  try {
    await p.goto(`${lan(a)}/#k=${a.key}`);
    await listed(p, 2);
    await waitFor(p, () => /Stems/.test(document.getElementById('insts').textContent), null, 'the other track');
    await p.waitForTimeout(1500);
    await p.screenshot({ path: path.join(buildDir, 'remote-page-390x844-instances.png'), fullPage: true });
  } finally {
    await p.close();
    await b.command('track ');
  }
});
