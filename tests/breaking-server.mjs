// node breaking-server.mjs ROOT PORTFILE LOG: a server of the files under
// ROOT that fails on purpose, the way servers and networks do. The first
// part of the path says how:
//   /ranges/F    offers byte ranges; the first request for F is dropped
//                halfway through its bytes
//   /noranges/F  offers none (a Range is not heeded); the same
//   /always/F    every request is dropped before the first byte
//   /halfway/F   every request is dropped halfway, and no ranges offered
//   /quarter/F   every request is dropped after a quarter of the file, with
//                ranges offered
//   /drifting/F  every request is dropped halfway, and the file's ETag is
//                new each time, as if it changed
//   /hang/F      the first request sends half, then nothing more
//   /crawl/F     every request is sent a byte a second
//   /chunks/F    offers byte ranges; every request is dropped after 3,000
//                bytes, so that each try comes further
//   /toftp/F     redirected to ftp://
//   /slowhead/F  no failure, but a HEAD request is answered after a second
//   /ok/F        no failure
// It answers a proxy's requests too, as its own. The port taken is written
// to PORTFILE; each request is logged to LOG as "PATH RANGE" (PATH as
// asked for), RANGE the Range asked for or "-", after its method if it is
// not GET.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const [root, portfile, log] = process.argv.slice(2);
const seen = new Set();
const asked = new Map();

const server = http.createServer((req, res) => {
  // Asked as a proxy is asked, by the whole URL: served as its path.
  fs.appendFileSync(log, `${req.method === 'GET' ? '' : `${req.method} `}${req.url} ${req.headers.range || '-'}\n`);
  const url = decodeURIComponent(req.url.replace(/^https?:\/\/[^/]+/, ''));
  const m = url.match(/^\/(ranges|noranges|always|halfway|quarter|drifting|hang|crawl|chunks|toftp|slowhead|ok)\/(.+)$/);
  const file = m && path.join(root, m[2]);
  if (!m || !file.startsWith(root) || !fs.existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  const how = m[1];
  if (how === 'toftp') {
    res.writeHead(302, { Location: `ftp://127.0.0.1:1/${m[2]}` }).end();
    return;
  }
  const data = fs.readFileSync(file);
  // Asked whether the file is what it was: answered, no request counted.
  if (req.method === 'HEAD') {
    const answer = () => res.writeHead(200, { 'Content-Length': data.length,
      ETag: how === 'drifting' ? `"${data.length}-now"` : `"${data.length}"` }).end();
    if (how === 'slowhead')
      setTimeout(answer, 1000);
    else
      answer();
    return;
  }
  const first = !seen.has(url);
  seen.add(url);
  const count = (asked.get(url) || 0) + 1;
  asked.set(url, count);
  const etag = how === 'drifting' ? `"${data.length}-${count}"` : `"${data.length}"`;
  const headers = { 'Content-Type': 'application/octet-stream', ETag: etag };
  const offers = how !== 'noranges' && how !== 'halfway';
  let from = 0;
  // A part of the file as it was, or else all of it as it is.
  const same = !req.headers['if-range'] || req.headers['if-range'] === etag;
  const range = offers && same && req.headers.range &&
    req.headers.range.match(/^bytes=(\d+)-$/);
  if (range) {
    from = Number(range[1]);
    headers['Content-Range'] = `bytes ${from}-${data.length - 1}/${data.length}`;
  }
  // Said of the whole file only, as servers may.
  if (offers && !range) headers['Accept-Ranges'] = 'bytes';
  headers['Content-Length'] = data.length - from;
  res.writeHead(range ? 206 : 200, headers);
  const half = how === 'quarter' ? Math.min(data.length, from + Math.ceil(data.length / 4))
    : from + Math.floor((data.length - from) / 2);
  if (how === 'crawl') {
    let at = from;
    const drip = setInterval(() => {
      if (at >= data.length || res.destroyed) {
        clearInterval(drip);
        res.end();
      } else {
        res.write(data.subarray(at, ++at));
      }
    }, 1000);
    res.on('close', () => clearInterval(drip));
  } else if (how === 'chunks' && from + 3000 < data.length) {
    res.write(data.subarray(from, from + 3000), () => res.socket.destroy());
  } else if (how === 'always') {
    res.socket.destroy();
  } else if (how === 'halfway' || how === 'drifting' || (how === 'quarter' && half < data.length) ||
    (first && (how === 'ranges' || how === 'noranges'))) {
    res.write(data.subarray(from, half), () => res.socket.destroy());
  } else if (first && how === 'hang') {
    res.write(data.subarray(from, half));
  } else {
    res.end(data.subarray(from));
  }
});
server.listen(0, '127.0.0.1', () => {
  fs.writeFileSync(portfile, String(server.address().port));
});
