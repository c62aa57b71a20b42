// What the browser tests share: the hop that hands a request on to a meter
// on 127.0.0.1 with the Host the browser wrote, and Debian's chromium
// launched headless with that hop as its proxy.
import http from 'node:http';
import { chromium } from 'playwright-core';

// Sends the request to `port` on loopback and the answer back as it came.
export function forward(req, res, port, target) {
  const onward = http.request({ host: '127.0.0.1', port, method: req.method, path: target.pathname + target.search,
                                headers: req.headers }, (answer) => {
    res.writeHead(answer.statusCode, answer.headers);
    answer.pipe(res);
  });
  onward.on('error', () => res.destroy());
  req.pipe(onward);
}

// Loopback stays direct; everything else (a LAN address, and a hostile
// domain that resolves to this machine, as after DNS rebinding) goes
// through the proxy to the meter.
export function launchChromium(profileDir, proxyPort) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 390, height: 844 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync',
           `--proxy-server=http://127.0.0.1:${proxyPort}`],
  });
}

// The lines a page server writes, one at a time: next() resolves with the
// next whole line, waiting for it when none has come yet.
export function lineReader(stream) {
  const lines = [], waiters = [];
  let pending = '';
  stream.on('data', (chunk) => {
    pending += chunk;
    for (let nl; (nl = pending.indexOf('\n')) >= 0; ) {
      const line = pending.slice(0, nl);
      pending = pending.slice(nl + 1);
      if (waiters.length) waiters.shift()(line);
      else lines.push(line);
    }
  });
  return () => (lines.length ? Promise.resolve(lines.shift()) : new Promise((resolve) => waiters.push(resolve)));
}
