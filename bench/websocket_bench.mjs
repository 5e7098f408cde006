// The pages' side of websocket_bench.py, on Node's own WebSocket client, and
// the plain TCP echo it is measured against.
//
//   node [--experimental-websocket] websocket_bench.mjs ws <port file> <connections> <rounds>
//   node websocket_bench.mjs tcp <port> <connections> <rounds>
//   node websocket_bench.mjs echo
//
// "ws" opens the connections to the helper's WebSocket port (with an Origin
// header, as a browser does) and authorises each with the cookie; "tcp"
// opens them to the echo. Both then print "ready", wait for a line on
// stdin, run <rounds> round trips on every connection at once (["ping"]
// answered by ["pong"] from the helper, the same text echoed back by the
// echo), print "done <round trips> <seconds>" and close the connections on
// the next line (or the end of stdin). "echo" is the plain TCP
// echo on a free loopback port: it prints "port <n>" and echoes every byte
// until stdin closes.
import net from 'node:net';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

const WAIT_MS = 60000;
const PING = '["ping"]';

function fail(reason) {
  console.log(`FAIL: ${reason}`);
  process.exit(1);
}

function withTimeout(promise, what) {
  let timer;
  return Promise.race([
    promise,
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), WAIT_MS);
    }),
  ]).finally(() => clearTimeout(timer));
}

// One line from stdin, a signal of the driver (null at the end of stdin).
function nextLine() {
  const lines = createInterface({ input: process.stdin });
  return new Promise((resolve) => {
    lines.once('line', (line) => {
      resolve(line);
      lines.close();
    });
    lines.once('close', () => resolve(null));
  });
}

// A page's connection: open() authorises, roundTrip() resolves on the
// answer to one ping.
class PageSocket {
  constructor(port, cookie) {
    this.cookie = cookie;
    this.socket = new WebSocket(`ws://127.0.0.1:${port}/`, {
      headers: { Origin: 'https://a.example' },
    });
    this.inbox = [];
    this.waiter = null;
    this.closed = false;
    const wake = () => {
      if (this.waiter) {
        const w = this.waiter;
        this.waiter = null;
        w();
      }
    };
    this.socket.addEventListener('message', (event) => {
      this.inbox.push(event.data);
      wake();
    });
    this.socket.addEventListener('close', () => {
      this.closed = true;
      wake();
    });
  }

  async next() {
    while (this.inbox.length === 0) {
      if (this.closed) throw new Error('connection closed');
      await new Promise((resolve) => {
        this.waiter = resolve;
      });
    }
    return this.inbox.shift();
  }

  async open() {
    await new Promise((resolve, reject) => {
      this.socket.addEventListener('open', resolve, { once: true });
      this.socket.addEventListener('error', () => reject(new Error('connect failed')), {
        once: true,
      });
    });
    this.socket.send(JSON.stringify(['auth', this.cookie]));
    if ((await this.next()) !== '["o-ready"]') throw new Error('no greeting');
  }

  async roundTrip() {
    this.socket.send(PING);
    // Other messages (the focus state a new page learns) are no answers.
    while ((await this.next()) !== '["pong"]');
  }

  close() {
    this.socket.close(1000);
  }
}

class EchoSocket {
  constructor(port) {
    this.port = port;
    this.pending = '';
    this.answer = null;
  }

  open() {
    return new Promise((resolve, reject) => {
      this.socket = net.connect({ port: this.port, host: '127.0.0.1', noDelay: true }, resolve);
      this.socket.setEncoding('latin1');
      this.socket.on('error', reject);
      this.socket.on('data', (data) => {
        this.pending += data;
        if (this.pending.length >= PING.length && this.answer) {
          this.pending = this.pending.slice(PING.length);
          const done = this.answer;
          this.answer = null;
          done();
        }
      });
    });
  }

  roundTrip() {
    return new Promise((resolve) => {
      this.answer = resolve;
      this.socket.write(PING);
    });
  }

  close() {
    this.socket.destroy();
  }
}

async function measure(sockets, rounds) {
  await withTimeout(Promise.all(sockets.map((s) => s.open())), 'connecting');
  console.log('ready');
  await nextLine();
  const start = process.hrtime.bigint();
  await withTimeout(
    Promise.all(
      sockets.map(async (s) => {
        for (let i = 0; i < rounds; ++i) await s.roundTrip();
      }),
    ),
    'the round trips',
  );
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(`done ${sockets.length * rounds} ${seconds}`);
  // The connections stay open until the driver has read the server's CPU
  // time: their closes are no part of the round trips.
  await nextLine();
  for (const s of sockets) s.close();
}

function echo() {
  const server = net.createServer({ noDelay: true }, (socket) => {
    socket.on('data', (data) => socket.write(data));
    socket.on('error', () => {});
  });
  server.listen(0, '127.0.0.1', () => console.log(`port ${server.address().port}`));
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}

const [mode, where, count, rounds] = process.argv.slice(2);
try {
  if (mode === 'echo') {
    echo();
  } else if (mode === 'ws' || mode === 'tcp') {
    const n = Number(count);
    const r = Number(rounds);
    if (!(n > 0 && r > 0)) fail('connections and rounds must be positive');
    const sockets = [];
    if (mode === 'ws') {
      const bytes = readFileSync(where);
      if (bytes.length !== 20) fail(`port file holds ${bytes.length} bytes, not 20`);
      const port = bytes.readUInt32LE(0);
      const cookie = bytes.subarray(4).toString('latin1');
      for (let i = 0; i < n; ++i) sockets.push(new PageSocket(port, cookie));
    } else {
      for (let i = 0; i < n; ++i) sockets.push(new EchoSocket(Number(where)));
    }
    await measure(sockets, r);
    process.exit(0);
  } else {
    fail('usage: websocket_bench.mjs ws|tcp|echo ...');
  }
} catch (e) {
  fail(e.message);
}
