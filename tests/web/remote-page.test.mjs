// The remote meter page in a real browser, served by a live processor
// (build/bin/varnolt_page_server). Values are set through the server's stdin
// with the audio stopped, so every format on the page can be checked exactly.
// The browser reaches the meter as a phone does, at a LAN address
// (http://192.168.1.20:PORT): a small proxy on loopback hands those requests
// to the server with that Host, so nothing leaves the machine while the
// browser treats the address as the untrustworthy private one it is; it can
// also hold the page's polls unanswered, as a slow network does. A second
// small server on another port plays the part of a hostile web page.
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

let server, port, key, lan, proxy, context, page, profileDir, serverTmp;
let nextLine;
// While `stall` is set the proxy holds every /data request unanswered;
// `held` counts those still open, `abandoned` those the browser gave up on.
const polls = { stall: false, held: 0, maxHeld: 0, abandoned: 0 };

async function command(text) {
  server.stdin.write(text + '\n');
  assert.equal(await nextLine(), 'ok', text);
}

async function setValues(values) {
  for (const [name, v] of Object.entries(values)) await command(`set ${name} ${v}`);
}

const text = (id) => page.$eval('#' + id, (e) => e.textContent);

// Every reading on the page, bars included.
const readings = ['pL', 'pR', 'rL', 'rR', 'pLv', 'pRv', 'rLv', 'rRv', 'vL', 'vR', 'lMo', 'lS', 'lI', 'lra', 'lM', 'tpm',
                  'lA', 'ph', 'bal', 'ov', 'v_dm', 'v_db', 'v_ph2', 'v_rw', 'v_dc'];

// The opacity each element is drawn with, its ancestors' included.
const opacities = (p, ids) => p.evaluate((list) => list.map((id) => {
  let o = 1;
  for (let e = document.getElementById(id); e; e = e.parentElement) o *= parseFloat(getComputedStyle(e).opacity);
  return o;
}), ids);

// Two taps on RESET, as a user who means it.
async function confirmReset(p) {
  await p.click('#bReset');
  await p.click('#bReset');
}

// Waits (bounded) for the page's next polls to show the expected text.
async function expectText(id, expected, timeout = 4000) {
  try {
    await page.waitForFunction(([i, t]) => document.getElementById(i).textContent === t, [id, expected], { timeout });
  } catch {
    assert.fail(`#${id}: expected ${JSON.stringify(expected)}, shows ${JSON.stringify(await text(id))}`);
  }
}

async function data() {
  return (await fetch(`http://127.0.0.1:${port}/data`)).json();
}

// Starts the page server and reads its port and key. It makes its home under
// `serverTmp`, so one killed on purpose leaves nothing behind.
async function startServer() {
  server = spawn(serverPath, ['180'], { stdio: ['pipe', 'pipe', 'inherit'], env: { ...process.env, TMPDIR: serverTmp } });
  nextLine = lineReader(server.stdout);
  const first = await nextLine();
  const m = /^port (\d+) key ([A-Za-z0-9_-]{22})$/.exec(first);
  assert.ok(m, `page server said ${first}`);
  port = Number(m[1]);
  key = m[2];
  lan = `http://192.168.1.20:${port}`;
}

before(async () => {
  serverTmp = mkdtempSync(path.join(tmpdir(), 'varnolt-page-servers-'));
  await startServer();

  // Every proxied request goes to the meter, whatever host it names, with
  // its Host header as the browser wrote it.
  proxy = http.createServer((req, res) => {
    const target = new URL(req.url);
    if (polls.stall && target.pathname === '/data') {
      polls.maxHeld = Math.max(polls.maxHeld, ++polls.held);
      res.on('close', () => { --polls.held; ++polls.abandoned; });
      return;
    }
    forward(req, res, port, target);
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));

  profileDir = mkdtempSync(path.join(tmpdir(), 'varnolt-chromium-'));
  context = await launchChromium(profileDir, proxy.address().port);
  page = context.pages()[0] || (await context.newPage());
  // The address the QR code carries.
  await page.goto(`${lan}/#k=${key}`);
});

after(async () => {
  await context?.close();
  proxy?.close();
  if (profileDir) rmSync(profileDir, { recursive: true, force: true });
  if (server && server.exitCode === null && server.signalCode === null) {
    server.stdin.end();
    await new Promise((resolve) => server.once('exit', resolve));
  }
  if (serverTmp) rmSync(serverTmp, { recursive: true, force: true });
});

test('the page is the self-contained document with its title and captions', async () => {
  assert.equal(await page.title(), 'Varnolt');
  const body = await page.textContent('body');
  for (const caption of ['VARNOLT', 'REMOTE METER', 'MOMENTARY LUFS', 'SHORT-TERM LUFS', 'EBU MODE G10 \u00b7 TARGET -23 LUFS',
                         'PHASE CORRELATION', 'L/R BALANCE', 'DITHER MODE', 'DITHER BITS', 'PEAK HOLD',
                         'RMS WINDOW', 'DC REMOVE'])
    assert.ok(body.includes(caption), caption);
  const answer = await fetch(`http://127.0.0.1:${port}/`);
  const html = await answer.text();
  assert.ok(!/(src|href)\s*=\s*["']?https?:/i.test(html), 'no external resources');
  // One small document: the key check, the keyed report fetch and the profile selector took it past 11 000 bytes.
  assert.ok(html.length > 5000 && html.length < 12000, `page is ${html.length} bytes`);
  assert.equal(answer.headers.get('x-frame-options'), 'DENY');
  assert.match(answer.headers.get('content-security-policy'), /frame-ancestors 'none'/);
  // The page runs under its policy: a violation would show in the console.
  assert.equal(await page.isVisible('#pair'), false, 'with the key, no pairing caption');
  for (const button of await page.$$('button')) assert.equal(await button.isEnabled(), true);
});

test('opened without the key the page reads but cannot control', async () => {
  const tab = await context.newPage();
  const violations = [];
  tab.on('console', (msg) => { if (/Content Security Policy/i.test(msg.text())) violations.push(msg.text()); });
  try {
    for (const address of [`${lan}/`, `http://127.0.0.1:${port}/`, `${lan}/#k=`]) {
      await tab.goto(address);
      await tab.waitForFunction(() => document.getElementById('v_dm').textContent !== '---');
      assert.equal(await tab.textContent('#pair'), 'SCAN THE QR CODE TO CONTROL', address);
      assert.equal(await tab.isVisible('#pair'), true, address);
      const buttons = await tab.$$('button');
      assert.equal(buttons.length, 6);
      for (const button of buttons) assert.equal(await button.isDisabled(), true, address);
    }
    mkdirSync(buildDir, { recursive: true });
    await tab.screenshot({ path: path.join(buildDir, 'remote-page-390x844-unpaired.png'), fullPage: true });
  } finally {
    await tab.close();
  }
  assert.deepEqual(violations.filter((v) => !/favicon/.test(v)), []);
});

test('SESSION REPORT opens the picture of the session on the paired page; from the LAN only the key gets it', async () => {
  const tab = await context.newPage();
  try {
    await tab.goto(`${lan}/#k=${key}`);
    const link = tab.getByRole('link', { name: 'SESSION REPORT' });
    assert.equal(await link.getAttribute('href'), '/report.png');
    const [picture] = await Promise.all([context.waitForEvent('page'), link.click()]);
    await picture.waitForURL(/^blob:/);
    await picture.waitForFunction(() => { const img = document.querySelector('img'); return img && img.complete && img.naturalWidth > 0; });
    const size = await picture.evaluate(() => { const img = document.querySelector('img'); return [img.naturalWidth, img.naturalHeight]; });
    assert.deepEqual(size, [1400, 990]); // A4 landscape
    await picture.close();

    // Without the key the LAN page offers no report, and a request for it is refused.
    await tab.goto(`${lan}/`);
    await tab.waitForFunction(() => document.getElementById('v_dm').textContent !== '---');
    assert.equal(await link.isHidden(), true);
    const refused = await tab.evaluate(() => fetch('/report.png').then((r) => [r.status, r.headers.get('access-control-allow-origin')]));
    assert.deepEqual(refused, [403, null]);
    // This machine reads it as before.
    const answer = await fetch(`http://127.0.0.1:${port}/report.png`);
    assert.equal(answer.status, 200);
    assert.equal(answer.headers.get('content-type'), 'image/png');
    assert.equal(answer.headers.get('access-control-allow-origin'), null);
  } finally {
    await tab.close();
  }
});

test('a key that is refused says so, and the controls stay disabled', async () => {
  const tab = await context.newPage();
  const sent = [];
  tab.on('request', (r) => { if (!/\/(data|instances|favicon\.ico)$/.test(new URL(r.url()).pathname)) sent.push(r.url()); });
  try {
    // An old QR code (another key, of the right shape), at the LAN address and on this machine.
    for (const address of [`${lan}/#k=AAAAAAAAAAAAAAAAAAAAAA`, `http://127.0.0.1:${port}/#k=AAAAAAAAAAAAAAAAAAAAAA`]) {
      const before = await data();
      await tab.goto(address);
      await tab.waitForFunction(() => !document.getElementById('pair').hidden, null, { timeout: 5000 });
      assert.equal(await tab.textContent('#pair'), 'THIS CODE IS NO LONGER VALID: SCAN THE QR CODE AGAIN', address);
      const buttons = await tab.$$('button');
      assert.equal(buttons.length, 6);
      for (const button of buttons) assert.equal(await button.isDisabled(), true, address);
      await tab.click('#bReset', { force: true });
      await tab.waitForTimeout(200);
      assert.equal((await data()).pdm, before.pdm);
    }
    // The check itself changed nothing: only the page, its readings and the list were asked for.
    assert.deepEqual(sent.filter((u) => new URL(u).pathname !== '/'), []);

    // The right key, on the same tab, is taken as before.
    await tab.goto(`${lan}/#k=${key}`);
    await tab.reload();
    await tab.waitForTimeout(600);
    assert.equal(await tab.isVisible('#pair'), false);
    for (const button of await tab.$$('button')) assert.equal(await button.isEnabled(), true);
  } finally {
    await tab.close();
  }
});

test('values move while audio plays', async () => {
  await expectText('vucal', '0 VU = -10 dBFS');
  const seen = new Set();
  for (let i = 0; i < 40 && seen.size < 3; ++i) {
    seen.add(await text('pLv'));
    await page.waitForTimeout(100);
  }
  assert.ok(seen.size >= 3, `peak text stayed at ${[...seen]}`);
});

test('the display formats follow the data', async () => {
  await command('audio 0');
  await setValues({
    peakL: -100, peakR: -30, rmsL: 1.5, rmsR: -75, vuL: 0.04, vuR: 0.06, phase: -0.01, balance: 1.25,
    overL: 3, overR: 0, lufs: -18.04, lufsS: -100, lufsI: -14.26, lra: 6.5, lufsMaxM: -9.95, tpMax: -100,
    lufsAutoReset: 0,
  });

  const expected = {
    pLv: '---', pRv: '-30.0', rLv: '1.5', rRv: '-75.0', vL: '0.0 VU', vR: '+0.1 VU', ph: '-0.01', bal: '+1.3 dB',
    ov: 'OVERS  L:3  R:0', lMo: '-18.0', lS: '---', lI: '-14.3', lra: '6.5 LU', lM: '-9.9', tpm: '---', lA: 'OFF',
    vucal: '0 VU = -10 dBFS',
  };
  for (const [id, t] of Object.entries(expected)) await expectText(id, t);
  // Each loudness reading carries its unit.
  const withUnit = { lMo: '-18.0 LUFS', lS: '--- LUFS', lI: '-14.3 LUFS', lM: '-9.9 LUFS', lra: '6.5 LU' };
  for (const [id, t] of Object.entries(withUnit))
    assert.equal(await page.$eval('#' + id, (e) => (e.closest('.val,.big') || e).textContent), t, id);

  const widths = await page.$$eval('.fill', (els) => els.map((e) => e.style.width));
  assert.deepEqual(widths, ['0%', '50%', '100%', '0%']);
  assert.equal(await page.$eval('#ph', (e) => getComputedStyle(e).color), 'rgb(255, 51, 51)');

  await setValues({ overL: 0, phase: 0.5, tpMax: 0.3, lufsAutoReset: 1, balance: -2, lufsTarget: -14.5 });
  await expectText('tgt', '-14.5');
  assert.ok((await page.textContent('body')).includes('TARGET -14.5 LUFS'));
  await setValues({ lufsTarget: -23 });
  await expectText('tgt', '-23');
  await expectText('ov', ' ');
  await expectText('tpm', '0.3 dBTP');
  await expectText('lA', 'ON');
  await expectText('bal', '-2.0 dB');
  assert.equal(await page.$eval('#ph', (e) => getComputedStyle(e).color), 'rgb(0, 255, 65)');
});

test('the controls change the plug-in and the page shows the result', async () => {
  await command('audio 0');
  const row = (name) => page.locator('.cr', { hasText: name }).locator('button');

  await expectText('v_dm', 'OFF');
  await row('DITHER MODE').click();
  await expectText('v_dm', 'Normal');
  assert.equal((await data()).pdm, 'Normal');

  await expectText('v_db', '16-bit');
  for (const next of ['20-bit', '24-bit', '16-bit']) {
    await row('DITHER BITS').click();
    await expectText('v_db', next);
  }
  await row('PEAK HOLD').click();
  await expectText('v_ph2', '2s');
  await row('RMS WINDOW').click();
  await expectText('v_rw', '1s');

  await expectText('v_dc', 'OFF');
  await row('DC REMOVE').click();
  await expectText('v_dc', 'ON');
  await row('DC REMOVE').click();
  await expectText('v_dc', 'OFF');

  await setValues({ lufsI: -14.26, tpMax: -0.5, lufsMaxM: -8, lra: 6 });
  await expectText('lI', '-14.3');
  await confirmReset(page);
  await expectText('lI', '---');
  await expectText('tpm', '---');
  await expectText('lM', '---');
  await expectText('lra', '0.0 LU');
});

// The delivery profile the report checks: offered from /data, chosen with the
// key; a page without it shows the choice but can neither make one nor
// force one through a request of its own.
test('PROFILE chooses the delivery profile with the key, and is refused without it', async () => {
  const offered = (await data()).profiles.split(',');
  assert.ok(offered.includes('podcast') && offered.includes('ebu-r128'), offered.join());
  assert.deepEqual(await page.$$eval('#prof option', (o) => o.map((e) => e.value)), ['', ...offered]);
  assert.equal(await page.isDisabled('#prof'), false);

  const profileIs = async (name) => {
    const deadline = Date.now() + 4000;
    while ((await data()).profile !== name && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    assert.equal((await data()).profile, name);
  };
  for (const name of ['podcast', 'ebu-r128', '']) {
    await page.selectOption('#prof', name);
    await profileIs(name);
    // Polls keep the box on the choice, and never snap it back.
    await page.waitForTimeout(300);
    assert.equal(await page.$eval('#prof', (e) => e.value), name);
  }
  await page.selectOption('#prof', 'atsc-a85');
  await profileIs('atsc-a85');

  const tab = await context.newPage();
  try {
    await tab.goto(`${lan}/`);
    await tab.waitForFunction(() => document.getElementById('prof').value === 'atsc-a85');
    assert.equal(await tab.isDisabled('#prof'), true);
    const status = await tab.evaluate(() => fetch('/set?p=profile&v=1').then((r) => r.status));
    assert.equal(status, 403);
    const forged = await tab.evaluate(() => fetch('/cycle?p=profile').then((r) => r.status));
    assert.equal(forged, 403);
    await page.waitForTimeout(300);
    assert.equal((await data()).profile, 'atsc-a85');
  } finally {
    await tab.close();
  }
  await page.selectOption('#prof', '');
  await profileIs('');
});

test('RESET asks once more: only a second tap within 3 s wipes the statistics', async () => {
  await command('audio 0');
  await setValues({ lufsI: -14.26, lufsMaxM: -8 });
  await expectText('lI', '-14.3');
  const reset = page.locator('#bReset');

  // One tap arms the button; left alone, it goes back and nothing was sent.
  await reset.click();
  assert.equal(await reset.textContent(), 'CONFIRM');
  await page.waitForTimeout(3500);
  assert.equal(await reset.textContent(), 'RESET');
  assert.equal((await data()).lufsI, -14.3);

  // A tap after the window only arms it again; the next one within 3 s resets.
  await reset.click();
  await page.waitForTimeout(2000);
  assert.equal((await data()).lufsI, -14.3, 'the first tap alone reset');
  await reset.click();
  await expectText('lI', '---');
  assert.equal((await data()).lufsMaxM, -100);
  assert.equal(await reset.textContent(), 'RESET');
});

// The page a hostile site serves: it fires every control route at the meter
// as an image, as a no-cors fetch, as a CORS fetch (whose status it may read,
// thanks to the meter's "Access-Control-Allow-Origin: *"), and with guessed
// headers: a made-up key (which needs a preflight the meter never grants)
// and fetch metadata of its own (which browsers do not let a page set).
function attackPage(meters) {
  return `<!DOCTYPE html><title>elsewhere</title><script>
const paths = ['/set?p=dcRemove&v=1', '/cycle?p=ditherMode', '/cycle?p=ditherBits', '/reset'];
const guesses = { 'X-Varnolt-Key': 'AAAAAAAAAAAAAAAAAAAAAA', 'Sec-Fetch-Site': 'same-origin' };
window.results = Promise.all(${JSON.stringify(meters)}.flatMap((meter) => paths.flatMap((p) => [
  new Promise((done) => { const i = new Image(); i.onload = i.onerror = () => done('image'); i.src = meter + p; }),
  fetch(meter + p, { mode: 'no-cors' }).then(() => 'opaque', () => 'failed'),
  fetch(meter + p, { mode: 'no-cors', headers: guesses }).then(() => 'opaque', () => 'failed'),
  fetch(meter + p).then((r) => r.status, () => 'failed'),
  fetch(meter + p, { headers: guesses }).then((r) => r.status, () => 'failed'),
])));
</script>`;
}

function framingPage(meters) {
  return `<!DOCTYPE html><title>decoy</title>${meters.map((m) => `<iframe src="${m}"></iframe>`).join('')}`;
}

test('a page from another origin cannot frame the meter or change a parameter', async () => {
  await command('audio 0');
  await setValues({ lufsI: -14.26 });
  const before = await data();
  assert.equal(before.dcOn, false);

  const meters = [lan, `http://127.0.0.1:${port}`];
  const hostile = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(req.url.startsWith('/frame') ? framingPage(meters.map((m) => `${m}/#k=${key}`)) : attackPage(meters));
  });
  await new Promise((resolve) => hostile.listen(0, '127.0.0.1', resolve));
  const tab = await context.newPage();
  try {
    // Another site (localhost is not 127.0.0.1), then another port of this very machine.
    for (const origin of [`http://localhost:${hostile.address().port}`, `http://127.0.0.1:${hostile.address().port}`]) {
      await tab.goto(origin + '/');
      const results = await tab.evaluate(() => window.results);
      const statuses = results.filter((r) => typeof r === 'number');
      assert.ok(statuses.length >= 8 && statuses.every((s) => s === 403), `${origin}: ${results}`);

      // Framed, even with the key in its address, the meter shows nothing to click.
      await tab.goto(origin + '/frame');
      await tab.waitForTimeout(500);
      const frames = tab.frames().filter((f) => f !== tab.mainFrame());
      assert.equal(frames.length, meters.length);
      for (const frame of frames) assert.equal(await frame.$('button'), null, `${origin} framed ${frame.url()}`);
    }
    // Our own page, key and all, under a hostile name (DNS rebinding): the
    // meter refuses the key there, so the page says so and its buttons
    // (pressed even so) do nothing.
    await tab.goto(`http://rebind.test:${port}/#k=${key}`);
    await tab.waitForFunction(() => document.getElementById('v_dm').textContent !== '---');
    await tab.waitForFunction(() => !document.getElementById('pair').hidden);
    assert.equal(await tab.textContent('#pair'), 'THIS CODE IS NO LONGER VALID: SCAN THE QR CODE AGAIN');
    for (const name of ['DITHER MODE', 'DITHER BITS', 'DC REMOVE']) {
      const button = tab.locator('.cr', { hasText: name }).locator('button');
      assert.equal(await button.isDisabled(), true, name);
      await button.evaluate((b) => { b.disabled = false; b.click(); });
    }
    await tab.evaluate(() => { const b = document.getElementById('bReset'); b.disabled = false; b.click(); b.click(); });
    await tab.waitForTimeout(300);
  } finally {
    await tab.close();
    hostile.close();
  }

  // A change from a program lands after everything asked before it.
  await fetch(`http://127.0.0.1:${port}/cycle?p=rmsWindow`);
  await page.waitForFunction((t) => document.getElementById('v_rw').textContent !== t, before.prw);
  const after = await data();
  for (const key of ['pdm', 'pdb', 'pph', 'dcOn', 'lufsI'])
    assert.equal(after[key], before[key], key);
});

test('a page from another origin reads /data, but neither the instance list nor the report', async () => {
  const meters = [lan, `http://127.0.0.1:${port}`];
  const paths = ['/data', '/instances', '/report.json', '/report.csv', '/report.png'];
  const hostile = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!DOCTYPE html><title>elsewhere</title><script>
window.results = Promise.all(${JSON.stringify(meters)}.flatMap((m) => ${JSON.stringify(paths)}.map((p) =>
  fetch(m + p).then((r) => r.text()).then((t) => p + ' read ' + t.length, () => p + ' failed'))));
</script>`);
  });
  await new Promise((resolve) => hostile.listen(0, '127.0.0.1', resolve));
  const tab = await context.newPage();
  try {
    for (const origin of [`http://localhost:${hostile.address().port}`, `http://127.0.0.1:${hostile.address().port}`]) {
      await tab.goto(origin + '/');
      const results = await tab.evaluate(() => window.results);
      for (const r of results) assert.ok(r.startsWith('/data read') || / failed$/.test(r), `${origin}: ${results}`);
      assert.equal(results.filter((r) => r.startsWith('/data read')).length, meters.length, `${origin}: ${results}`);
    }
  } finally {
    await tab.close();
    hostile.close();
  }
});

// The widest text each reading's format allows.
const widest = {
  peakL: -99.9, peakR: -99.9, rmsL: -99.9, rmsR: -99.9, vuL: -99.9, vuR: -99.9, phase: -0.99, balance: -99.9,
  overL: 9999, overR: 9999, lufs: -99.9, lufsS: -99.9, lufsI: -99.9, lra: 99.9, lufsMaxM: -99.9, tpMax: -99.9,
  lufsAutoReset: 0,
};

// What does not fit one line at the current width: a reading (or the RESET
// button) taller than one line of its text, wider than its box, or off screen.
const layoutFaults = (p) => p.evaluate((ids) => {
  const faults = [];
  const width = document.documentElement.clientWidth;
  if (document.documentElement.scrollWidth > width) faults.push(`page ${document.documentElement.scrollWidth} px wide`);
  for (const id of ids) {
    let box = document.getElementById(id);
    while (getComputedStyle(box).display === 'inline') box = box.parentElement;
    const style = getComputedStyle(box);
    const line = parseFloat(style.lineHeight);
    const height = box.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    const r = box.getBoundingClientRect();
    if (!(height < 1.5 * line)) faults.push(`${id} ${height} px high, one line is ${style.lineHeight}`);
    if (box.scrollWidth > box.clientWidth) faults.push(`${id} needs ${box.scrollWidth} px of ${box.clientWidth}`);
    if (r.left < 0 || r.right > width) faults.push(`${id} off screen`);
  }
  return faults;
}, [...readings.filter((id) => !/^[pr][LR]$/.test(id)), 'bReset']);

test('no reading wraps or overflows at phone widths', async () => {
  await command('audio 0');
  await setValues(widest);
  await expectText('tpm', '-99.9 dBTP');
  await expectText('ov', 'OVERS  L:9999  R:9999');
  const widths = [320, 360, 390, 430];
  try {
    // The armed RESET is the widest the button gets.
    await page.click('#bReset');
    for (const width of widths) {
      await page.setViewportSize({ width, height: 844 });
      assert.deepEqual(await layoutFaults(page), [], `${width} px, RESET armed`);
    }
    await expectText('bReset', 'RESET');
    for (const width of widths) {
      await page.setViewportSize({ width, height: 844 });
      assert.deepEqual(await layoutFaults(page), [], `${width} px`);
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(buildDir, `remote-page-${width}-widest.png`), fullPage: true });
    }
  } finally {
    await page.setViewportSize({ width: 390, height: 844 });
  }
});

test('phone-size screenshot', async () => {
  // A real reading: the statistics reset, then the generated program played
  // from its start into its loud section, still playing while the page polls.
  await command('from 13');
  await page.waitForTimeout(1500);
  mkdirSync(buildDir, { recursive: true });
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(buildDir, 'remote-page-390x844.png'), fullPage: true });
});

test('a poll that hangs is abandoned after a second, and never more than one is open', async () => {
  await command('audio 1');
  await page.waitForSelector('#conn', { state: 'hidden' });
  Object.assign(polls, { held: 0, maxHeld: 0, abandoned: 0, stall: true });
  try {
    await page.waitForSelector('#conn', { state: 'visible', timeout: 2500 });
    await page.waitForTimeout(3500);
  } finally {
    polls.stall = false;
  }
  assert.equal(polls.maxHeld, 1, 'polls queued up behind a hanging one');
  assert.ok(polls.abandoned >= 3, `${polls.abandoned} hanging polls given up`);
  await page.waitForSelector('#conn', { state: 'hidden', timeout: 2000 });
});

// Last: the restarted server has a key of its own.
test('a meter that stops answering dims every reading under a banner, until it answers again', async () => {
  await command('audio 1');
  await page.waitForSelector('#conn', { state: 'hidden' });
  assert.deepEqual(await opacities(page, readings), readings.map(() => 1));
  const oldPort = port;
  const killed = Date.now();
  const gone = new Promise((resolve) => server.once('exit', resolve));
  server.kill('SIGKILL');
  await gone;
  await page.waitForSelector('#conn', { state: 'visible', timeout: 1500 });
  const shownAfter = Date.now() - killed;
  assert.ok(shownAfter <= 1500, `banner after ${shownAfter} ms`);
  // Since the last answer: a poll interval before the kill, or a little more
  // on a busy machine; not the time the banner came up.
  const clock = (t) => new Date(t).toTimeString().slice(0, 8);
  const since = new Set([clock(killed - 500), clock(killed)]);
  const banner = await page.textContent('#conn');
  assert.ok([...since].some((t) => banner === `METER NOT ANSWERING SINCE ${t}`), banner);
  const dimmed = await opacities(page, readings);
  assert.deepEqual(readings.filter((id, i) => !(dimmed[i] < 0.5)), [], 'readings still bright');
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(buildDir, 'remote-page-390x844-not-answering.png'), fullPage: true });

  await startServer();
  assert.equal(port, oldPort, 'the restarted server took another port');
  await page.waitForSelector('#conn', { state: 'hidden', timeout: 2000 });
  assert.deepEqual(await opacities(page, readings), readings.map(() => 1));
});
