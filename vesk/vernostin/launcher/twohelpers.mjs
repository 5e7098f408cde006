// The pages of a one-to-one data call between two helpers on this machine:
// connects to each helper's local WebSocket, greets both, plays the call's
// signalling between them (descriptions, candidates, accepts), sends a text
// each way over the data channel and ends the call.
//
// Usage: node [--experimental-websocket] twohelpers.mjs <A's port file> <B's port file> [STUN port]
// With a STUN server on 127.0.0.1, both pages name it in "jf" and each side
// must offer a "stun" candidate.
// Prints "ok" and exits 0 on success; prints the reason and exits 1 otherwise.

import { readFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';

const WAIT_MS = 60000;  // generous: the helpers run under sanitizers

function fail(reason) {
  console.log(`FAIL: ${reason}`);
  process.exit(1);
}

const named = (method) => (m) => Array.isArray(m) && m[0] === method;

// One page's connection to one helper.
class Page {
  constructor(label, portFile, jid) {
    this.label = label;
    this.jid = jid;
    const bytes = readFileSync(portFile);
    if (bytes.length !== 20) fail(`${label}: port file holds ${bytes.length} bytes`);
    this.cookie = bytes.subarray(4).toString('latin1');
    this.inbox = [];
    this.all = [];
    this.waiter = null;
    this.closed = false;
    this.socket = new WebSocket(`ws://127.0.0.1:${bytes.readUInt32LE(0)}/`, {
      headers: { Origin: 'https://call.example.org' },
    });
    this.onMessage = null;
    this.socket.addEventListener('message', (event) => {
      let value;
      try {
        value = JSON.parse(event.data);
      } catch (e) {
        fail(`${label}: helper sent text that is not JSON: ${event.data}`);
      }
      this.all.push(value);
      if (this.onMessage) this.onMessage(value);
      this.inbox.push(value);
      this.wake();
    });
    this.socket.addEventListener('close', () => {
      this.closed = true;
      this.wake();
    });
    this.socket.addEventListener('error', () => {});
  }

  wake() {
    if (this.waiter) {
      const w = this.waiter;
      this.waiter = null;
      w();
    }
  }

  async open() {
    if (this.socket.readyState === WebSocket.CONNECTING) {
      await new Promise((resolve) => {
        this.socket.addEventListener('open', resolve, { once: true });
        this.socket.addEventListener('close', resolve, { once: true });
      });
    }
    if (this.socket.readyState !== WebSocket.OPEN) fail(`${this.label}: not connected`);
  }

  send(value) {
    this.socket.send(JSON.stringify(value));
  }

  // The next message |accept| takes; messages before it are skipped.
  async next(what, accept, ms = WAIT_MS) {
    const deadline = Date.now() + ms;
    for (;;) {
      while (this.inbox.length) {
        const message = this.inbox.shift();
        if (accept(message)) return message;
      }
      if (this.closed) fail(`${this.label}: closed waiting for ${what}`);
      const left = deadline - Date.now();
      if (left <= 0) return null;
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiter = () => {
          clearTimeout(timer);
          resolve();
        };
      });
    }
  }

  async expect(what, accept) {
    const message = await this.next(what, accept);
    if (!message) fail(`${this.label}: timed out waiting for ${what}`);
    return message;
  }

  async close() {
    this.socket.close(1000);
    while (!this.closed) {
      await new Promise((resolve) => {
        this.waiter = resolve;
      });
    }
  }
}

function description(codecs, ssrc) {
  const key = 'inline:' + randomBytes(30).toString('base64');
  const crypto = [{ cs: 'AES_CM_128_HMAC_SHA1_80', kp: key, tag: 1 }];
  return {
    a: { codecs, rtcp_mux: true, crypto },
    d: { codecs: [[101, 'orvane-data']], rtcp_mux: true, crypto,
         streams: [{ name: 'chat', ssrcs: [ssrc] }] },
  };
}

const [fileA, fileB, stunPort] = process.argv.slice(2);
if (!fileA || !fileB) fail('usage: twohelpers.mjs <port file A> <port file B>');
const a = new Page('A', fileA, 'alice@example.org/a');
const b = new Page('B', fileB, 'bob@example.org/b');
const sid = 's1';

const codecs = {};
for (const [page, range] of [[a, [31200, 31300]], [b, [31400, 31500]]]) {
  await page.open();
  page.send(['auth', page.cookie]);
  await page.expect('the greeting', named('o-ready'));
  page.send(['vn', 2, { jid: page.jid, min_port: range[0], max_port: range[1],
                        useragent: 'vesk-e2e' }]);
  const vn = await page.expect('the "vn" reply', named('vn'));
  const audio = vn[4] && vn[4].audioCodecs;
  if (!Array.isArray(audio)) fail(`${page.label}: no audio codec list`);
  // A helper whose voice engine offers nothing yet still takes G.711
  // ([id, name, channels, bitrate, clock rate]) for a call that carries data.
  codecs[page.label] = [audio.find((c) => c[1] === 'PCMU') || audio[0] ||
                        [0, 'PCMU', 1, 64000, 8000]];
  if (stunPort) page.send(['jf', [['127.0.0.1', stunPort]], ['']]);
}

// Each side's candidates go to the other, addressed as the other knows it.
const stunSeen = { A: false, B: false };
function relay(from, to) {
  return (m) => {
    if (!named('jc')(m)) return;
    for (const c of m[3]) if (Array.isArray(c) && c[8] === 'stun') stunSeen[from.label] = true;
    to.send(['jc', from.jid, sid, m[3]]);
  };
}
a.onMessage = relay(a, b);
b.onMessage = relay(b, a);

a.send(['jn', b.jid, sid, 'a', 's']);
b.send(['jn', a.jid, sid, 'a', 'r']);
await a.expect('"jmistart"', named('jmistart'));
await b.expect('"jmistart"', named('jmistart'));
// The caller's call has the focus from the start.
await a.expect('the focus on the call', (m) => named('fs')(m) && m[1].callId === sid);

const offer = description(codecs.A, 1111);
const answer = description(codecs.B, 2222);
a.send(['jlrtp', b.jid, sid, offer]);
b.send(['jrtp', a.jid, sid, offer]);
b.send(['jlrtp', a.jid, sid, answer]);
a.send(['jrtp', b.jid, sid, answer]);
b.send(['ja', a.jid, sid]);
a.send(['ja', b.jid, sid]);

const writable = (m) => named('trstate')(m) && m[3] && m[3].allWritable === true;
await a.expect('"trstate" with every channel writable', writable);
await b.expect('"trstate" with every channel writable', writable);

// Data both ways; the first texts may go before the peer's keys are in.
for (const [from, to, text] of [[a, b, 'hello from alice'], [b, a, 'hello from bob']]) {
  const received = (m) => named('data-receive')(m) && m[4] === text;
  let got = null;
  for (let i = 0; i < 60 && !got; ++i) {
    from.send(['data-send', to.jid, sid, { streamName: 'chat' }, text]);
    got = await to.next(`"data-receive" of ${text}`, received, 500);
  }
  if (!got) fail(`${to.label} never received ${text}`);
  const head = got.slice(0, 3);
  if (JSON.stringify(head) !== JSON.stringify(['data-receive', from.jid, sid]) ||
      got[3].streamName !== 'chat' || got[3].nick !== '' ||
      typeof got[3].ssrc !== 'number' || typeof got[3].seqnum !== 'number' ||
      typeof got[3].timestamp !== 'number') {
    fail(`unexpected ${JSON.stringify(got)}`);
  }
}

if (stunPort && !(stunSeen.A && stunSeen.B)) {
  fail(`no "stun" candidate from ${stunSeen.A ? 'B' : 'A'}`);
}

a.send(['jt', b.jid, sid]);
b.send(['jt', a.jid, sid]);
for (const page of [a, b]) {
  const end = await page.expect('"jmiend"', named('jmiend'));
  if (end[end.length - 2] !== true) fail(`${page.label}: jmiend ${JSON.stringify(end)}`);
}
await a.close();
await b.close();
console.log('ok');
process.exit(0);
