// One page's WebSocket to a helper, written from the wire protocol alone
// (Node's built-in client): the port file read, the connection opened with
// an Origin header as a browser opens it, the cookie given with "auth" and
// the helper's "o-ready" awaited; then JSON messages both ways, every
// message received kept in order with the instant it arrived, and waits for
// the first message from a mark on that a test takes.
//
// Used by the page clients of the end-to-end scripts (callclient.mjs,
// walkthrough.mjs).

import { readFileSync } from 'node:fs';

const START = Date.now();

export function fail(reason) {
  console.log(`FAIL: ${reason}`);
  process.exit(1);
}

export function check(condition, reason) {
  if (!condition) fail(reason);
}

export function note(text) {
  console.log(`[${((Date.now() - START) / 1000).toFixed(2)} s] ${text}`);
}

export function isMessage(m, method, sid) {
  return Array.isArray(m) && m[0] === method && (sid === undefined || m[2] === sid);
}

export function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// The port and the cookie of a port file: 20 bytes, the port (32 bits,
// little-endian) and the 16 cookie characters.
export function readPortFile(path, name = path) {
  const bytes = readFileSync(path);
  check(bytes.length === 20, `${name}: port file holds ${bytes.length} bytes`);
  return { port: bytes.readUInt32LE(0), cookie: bytes.subarray(4).toString('latin1') };
}

export class PageLink {
  // |waitMs|: how long a wait for a message may take before the run fails.
  constructor(name, portFile, waitMs = 20000) {
    this.name = name;
    this.waitMs = waitMs;
    this.messages = [];
    this.waiters = [];
    this.closed = null;
    ({ port: this.port, cookie: this.cookie } = readPortFile(portFile, name));
  }

  open(origin) {
    this.socket = new WebSocket(`ws://127.0.0.1:${this.port}/`, { headers: { Origin: origin } });
    this.socket.addEventListener('message', (event) => this.onText(event.data));
    this.socket.addEventListener('close', (event) => {
      this.closed = { code: event.code };
      this.wake();
    });
    this.socket.addEventListener('error', () => {});
    return new Promise((resolve) => {
      const timer = setTimeout(() => fail(`${this.name}: timed out connecting`), this.waitMs);
      let opened = false;
      this.socket.addEventListener('open', () => {
        opened = true;
        clearTimeout(timer);
        resolve();
      }, { once: true });
      this.socket.addEventListener('close', () => {
        if (!opened) fail(`${this.name}: closed while connecting`);
      }, { once: true });
    });
  }

  // Opens the link and gives the cookie: resolved once "o-ready" came.
  async authorise(origin) {
    await this.open(origin);
    this.send(['auth', this.cookie]);
    await this.waitFor('["o-ready"]', (m) => isMessage(m, 'o-ready'), 0);
  }

  send(value) {
    this.socket.send(JSON.stringify(value));
  }

  onText(text) {
    let m;
    try {
      m = JSON.parse(text);
    } catch (e) {
      fail(`${this.name}: helper sent text that is not JSON: ${text}`);
    }
    if (Array.isArray(m)) {
      // The instant it arrived, on CLOCK_MONOTONIC (Node's high-resolution
      // clock).
      Object.defineProperty(m, 'receivedAt', { value: String(process.hrtime.bigint()) });
    }
    this.messages.push(m);
    this.onMessage(m);
    this.wake();
  }

  // What a page does with each message as it arrives, besides keeping it.
  onMessage(m) {}

  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }

  mark() {
    return this.messages.length;
  }

  // The first message from index |from| on that |accept| takes.
  async waitFor(what, accept, from) {
    const timer = setTimeout(() => fail(`${this.name}: timed out waiting for ${what}`),
                             this.waitMs);
    try {
      for (let i = from; ; ) {
        for (; i < this.messages.length; ++i) {
          if (accept(this.messages[i], i)) return this.messages[i];
        }
        check(!this.closed, `${this.name}: connection closed (${this.closed?.code}) ` +
                            `waiting for ${what}`);
        await new Promise((resolve) => this.waiters.push(resolve));
      }
    } finally {
      clearTimeout(timer);
    }
  }

  // The close of the link by the helper, waited for as long as a message.
  async waitClosed(what) {
    const timer = setTimeout(() => fail(`${this.name}: timed out waiting for ${what}`),
                             this.waitMs);
    while (!this.closed) await new Promise((resolve) => this.waiters.push(resolve));
    clearTimeout(timer);
    return this.closed;
  }

  // Closes the link (status 1000) and waits for the close; a link already
  // closed stays so.
  async close() {
    if (this.closed) return;
    this.socket.close(1000);
    while (!this.closed) await new Promise((resolve) => this.waiters.push(resolve));
  }
}
