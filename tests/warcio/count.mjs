// node count.mjs WARC...: the tag names of the pages of the WARC files, as
// warcio reads them, tallied as tag_counter_site reports them. A page is a
// response whose payload is of an HTML type (as the crawler identified it,
// or else as the server said) or a resource of an HTML type; its text has
// tab, NUL and Ctrl-Z as spaces and CR LF as LF. With STATUS set (as
// tag_counter_site's --status: "200", "2xx", "200,304"), a response is a
// page only if its HTTP status is in that list.
import fs from 'node:fs';
import { WARCParser } from 'warcio';

const counts = new Map();
const html = (t) => {
  if (!t) return false;
  t = t.split(';')[0].trim().toLowerCase();
  return t === 'text/html' || t === 'application/xhtml+xml';
};
const wanted = (code) => !process.env.STATUS || process.env.STATUS.split(',')
  .some((s) => s[1] === 'x' ? Math.floor(code / 100) === Number(s[0]) : code === Number(s));
for (const file of process.argv.slice(2)) {
  for await (const record of new WARCParser(fs.createReadStream(file))) {
    let page = false;
    if (record.warcType === 'response') {
      const identified = record.warcHeader('WARC-Identified-Payload-Type');
      page = identified ? html(identified)
        : html(record.httpHeaders && record.httpHeaders.headers.get('Content-Type'));
      page = page && wanted(record.httpHeaders ? Number(record.httpHeaders.statusCode) : 0);
    } else if (record.warcType === 'resource') {
      page = html(record.warcHeader('Content-Type'));
    }
    if (!page) continue;
    const text = Buffer.from(await record.readFully(true)).toString('latin1')
      .replace(/[\t\0\x1a]/g, ' ').replace(/\r\n/g, '\n');
    for (const m of text.matchAll(/<([^> /\n]*)/g))
      if (m[1]) counts.set(m[1], (counts.get(m[1]) || 0) + 1);
  }
}
const out = [...counts].map(([name, n]) => `${name} found: ${n}\r\n`).join('');
process.stdout.write(Buffer.from(out, 'latin1'));
