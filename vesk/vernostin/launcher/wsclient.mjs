// A page's side of the helper's local WebSocket, written from the wire
// protocol alone: reads the WebSocket port file, connects with an Origin
// header as a browser does, authorises with the cookie and exchanges a few
// messages.
//
// Usage: node [--experimental-websocket] wsclient.mjs <port file> <scenario>
//   session     auth, "vn", "ping", malformed input, "ping" again, close
//   badcookie   auth with a wrong cookie: no greeting, the helper closes
//   call        auth, "vn", a call from "jn" to "jt", a log upload that
//               cannot start, close
//   shed        auth, "vn", a call; prints "call up" and waits for the
//               helper's graceful shutdown (["jaup"]); a new call is refused
//               (["jkre"]); ending the call lets the helper go
//   effects     auth, "vn", a call and its "mediaeffects": a video and a
//               sound effect made, a resource loaded from a data URI, bad
//               commands answered, an effect removed; every answer as
//               "effect-notify" of the call
//   cameras     auth, "vn", "getdevicestate" lists "Test Camera",
//               "setdevicestate" picks it; then, at each "step" it prints,
//               waits for a line on its input and for the broadcast that
//               shows "Second Camera" added, then gone
//   devices     auth, "getdevicestate" (printed as "state <json>"), a
//               "setdevicestate" of "Test Microphone" and "Test Speaker"
//               (printed as "picked <json>"); then prints "add" and, once a
//               line "added" comes in, waits for a broadcast listing "Test
//               Headset" ("grown <json>"); prints "remove" and, after
//               "removed", waits for one without it ("shrunk <json>")
// Prints "ok" and exits 0 on success; prints the reason and exits 1 otherwise.

import { readFileSync } from 'node:fs';
import { isDeepStrictEqual } from 'node:util';

const WAIT_MS = 30000;  // generous: the helper may run under sanitizers

function fail(reason) {
  console.log(`FAIL: ${reason}`);
  process.exit(1);
}

const [portFile, scenario] = process.argv.slice(2);
if (!portFile || !scenario) fail('usage: wsclient.mjs <port file> <scenario>');

const bytes = readFileSync(portFile);
if (bytes.length !== 20) fail(`port file holds ${bytes.length} bytes, not 20`);
const port = bytes.readUInt32LE(0);
const cookie = bytes.subarray(4).toString('latin1');
if (port < 1 || port > 65535) fail(`bad port ${port}`);

const socket = new WebSocket(`ws://127.0.0.1:${port}/`, {
  headers: { Origin: 'https://a.example' },
});

// Incoming messages, in order, and whoever waits for the next one.
const inbox = [];
let waiter = null;
let closed = null;

function wake() {
  if (waiter) {
    const w = waiter;
    waiter = null;
    w();
  }
}

socket.addEventListener('message', (event) => {
  let value;
  try {
    value = JSON.parse(event.data);
  } catch (e) {
    fail(`helper sent text that is not JSON: ${event.data}`);
  }
  inbox.push(value);
  wake();
});
socket.addEventListener('close', (event) => {
  closed = { code: event.code };
  wake();
});
socket.addEventListener('error', () => {
  // A close event follows; the scenario decides whether that is wrong.
});

function waitForChange(what) {
  return new Promise((resolve) => {
    const timer = setTimeout(() => fail(`timed out waiting for ${what}`), WAIT_MS);
    waiter = () => {
      clearTimeout(timer);
      resolve();
    };
  });
}

// The next message that |accept| takes; messages before it are skipped.
async function nextMatching(what, accept) {
  for (;;) {
    while (inbox.length) {
      const message = inbox.shift();
      if (accept(message)) return message;
    }
    if (closed) fail(`connection closed (${closed.code}) waiting for ${what}`);
    await waitForChange(what);
  }
}

async function opened() {
  while (socket.readyState === WebSocket.CONNECTING && !closed) {
    await new Promise((resolve) => {
      const timer = setTimeout(() => fail('timed out connecting'), WAIT_MS);
      socket.addEventListener('open', () => {
        clearTimeout(timer);
        resolve();
      }, { once: true });
      waiter = () => {
        clearTimeout(timer);
        resolve();
      };
    });
  }
  if (socket.readyState !== WebSocket.OPEN) fail('closed while connecting');
}

function send(value) {
  socket.send(typeof value === 'string' ? value : JSON.stringify(value));
}

async function expectPong() {
  send(['ping']);
  const pong = await nextMatching('["pong"]', (m) => Array.isArray(m) && m[0] === 'pong');
  if (!isDeepStrictEqual(pong, ['pong'])) fail(`unexpected pong ${JSON.stringify(pong)}`);
}

async function session() {
  await opened();
  send(['auth', cookie]);
  const greeting = await nextMatching('the greeting', () => true);
  if (!isDeepStrictEqual(greeting, ['o-ready'])) {
    fail(`greeting was ${JSON.stringify(greeting)}`);
  }
  send(['vn', 2, { jid: 'a@b.test' }]);
  const vn = await nextMatching('the "vn" reply', (m) => Array.isArray(m) && m[0] === 'vn');
  if (vn.length !== 5) fail(`"vn" reply has ${vn.length} elements: ${JSON.stringify(vn)}`);
  await expectPong();

  // Malformed input is logged and ignored; the connection keeps working.
  for (const text of ['this is not json', '[1]', '{"a":1}', '["no-such-method"]',
                      '["vn","x"]', '["vn",1e20]', '["vn",{"jid":7}]']) {
    send(text);
  }
  await expectPong();

  socket.close(1000);
  if (!closed) await waitForChange('the close');
}

async function badCookie() {
  await opened();
  let wrong = 'A'.repeat(16);
  if (wrong === cookie) wrong = 'B'.repeat(16);
  send(['auth', wrong]);
  // Whatever arrives before the close must not be the greeting.
  for (;;) {
    while (inbox.length) {
      const message = inbox.shift();
      if (isDeepStrictEqual(message, ['o-ready'])) fail('greeting sent for a wrong cookie');
    }
    if (closed) return;
    await waitForChange('the close after a wrong cookie');
  }
}

function named(method) {
  return (m) => Array.isArray(m) && m[0] === method;
}

async function call() {
  await opened();
  send(['auth', cookie]);
  await nextMatching('the greeting', named('o-ready'));
  // Every new page learns the focus state.
  await nextMatching('the focus state', named('fs'));
  send(['vn', 2, { jid: 'alice@example.org/a', useragent: 'vesk-e2e',
                   min_port: 40200, max_port: 40300, exps: ['cc'] }]);
  await nextMatching('the "vn" reply', named('vn'));

  // The connectivity check runs on a thread of its own and answers once.
  send(['checkconnectivity', 'alice@example.org/a', 'cc1']);
  const check = await nextMatching('"checkconnectivity"', named('checkconnectivity'));
  if (check.length !== 4 || check[2] !== 'cc1' || !Array.isArray(check[3])) {
    fail(`checkconnectivity ${JSON.stringify(check)}`);
  }

  const peer = 'bob@example.org/b';
  send(['jn', peer, 's1', 'a', 's']);
  const start = await nextMatching('"jmistart"', named('jmistart'));
  if (start[1] !== peer || start[2] !== 's1') fail(`jmistart ${JSON.stringify(start)}`);
  send(['jn', peer, 's1', 'a', 's']);  // redundant: ignored
  send(['jack', 's1']);
  send(['micon', peer, 'm1']);
  send(['micoff', peer, 'm1']);
  send(['comment', 'ignored']);
  send(['jt', peer, 's1']);
  const end = await nextMatching('"jmiend"', named('jmiend'));
  if (end[1] !== peer || end[2] !== 's1') fail(`jmiend ${JSON.stringify(end)}`);
  // The call ended without an accept: no focus any more.
  await nextMatching('the focus state without a call',
                     (m) => named('fs')(m) && !('callId' in m[1]));

  // No log was kept under this id: the answer comes at once.
  send(['uploadlog', 'chat@example.org', 'nosuchlog']);
  const upload = await nextMatching('"uploadlogresponse"', named('uploadlogresponse'));
  if (!isDeepStrictEqual(upload, ['uploadlogresponse', 'chat@example.org', 'nosuchlog', 2, ''])) {
    fail(`uploadlogresponse ${JSON.stringify(upload)}`);
  }
  await expectPong();
  socket.close(1000);
  if (!closed) await waitForChange('the close');
}

// Authorised, announced and in a call "s1" with bob: the peer's address.
async function startCall() {
  await opened();
  send(['auth', cookie]);
  await nextMatching('the greeting', named('o-ready'));
  send(['vn', 2, { jid: 'alice@example.org/a', useragent: 'vesk-e2e' }]);
  await nextMatching('the "vn" reply', named('vn'));
  const peer = 'bob@example.org/b';
  send(['jn', peer, 's1', 'a', 's']);
  await nextMatching('"jmistart"', named('jmistart'));
  return peer;
}

async function shed() {
  const peer = await startCall();
  console.log('call up');
  await nextMatching('["jaup"]', named('jaup'));
  send(['jn', peer, 's2', 'a', 's']);
  await nextMatching('["jkre"]', named('jkre'));
  send(['jt', peer, 's1']);
  // The helper quits once its last call is over.
  while (!closed) await waitForChange('the helper to go');
}

// A mono 16-bit WAVE file of a few samples, as Base64.
function waveDataUri() {
  const samples = [0, 3000, 6000, 3000, 0, -3000, -6000, -3000];
  const data = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => data.writeInt16LE(v, i * 2));
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(8000, 24);
  header.writeUInt32LE(16000, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return 'data:audio/wav;base64,' + Buffer.concat([header, data]).toString('base64');
}

async function effects() {
  const peer = await startCall();

  // Each command and the answer the call's page must get for it.
  const exchanges = [
    [{ action: 'init', effect_handle: 'g', id: 'grayscale', dir: 'tx', video_ssrc: 1 },
     { effect_handle: 'g', status: 'initialized' }],
    [{ action: 'manage_resource',
       properties: { load_resource: { key: 'beep', data_uri: waveDataUri() } } },
     { on_load_resource: { key: 'beep', load_success: true } }],
    [{ action: 'init', effect_handle: 'a', id: 'play_audio', dir: 'tx', voice_ssrc: 1234,
       properties: { resource: 'beep', loop: true, get_info: true } },
     { effect_handle: 'a', audio_info: { audio_duration: 8, audio_frequency: 8000,
                                         current_frame_position: -1 } }],
    [{ action: 'init', effect_handle: 'b', id: 'Blur', dir: 'tx', video_ssrc: 1 },
     { effect_handle: 'b', status: 'initialization_failed' }],
    [{ action: 'init', effect_handle: 'g', id: 'grayscale', dir: 'tx', video_ssrc: 1 },
     { effect_handle: 'g', status: 'initialization_failed' }],
    [{ action: 'manage_resource',
       properties: { load_resource: { key: 'bad', host: 'a.example\r\nX: y', path: '/p.png',
                                      type: 'image' } } },
     { on_load_resource: { key: 'bad', load_success: false } }],
    [[{ action: 'enable', effect_handle: 'g', dir: 'tx', video_ssrc: 1 },
      { action: 'remove', effect_handle: 'g', dir: 'tx', video_ssrc: 1 }],
     { effect_handle: 'g', status: 'removed' }],
  ];
  for (const [command, answer] of exchanges) {
    send(['mediaeffects', peer, 's1', command]);
    const notify = await nextMatching(`the answer to ${JSON.stringify(command)}`,
                                      named('effect-notify'));
    if (!isDeepStrictEqual(notify, ['effect-notify', peer, 's1', answer])) {
      fail(`effect-notify ${JSON.stringify(notify)} for ${JSON.stringify(command)}`);
    }
    if (answer.audio_info) {
      // No stream of this call sends with that SSRC (the page has no audio
      // description here), so the voice engine refuses the processor.
      const made = await nextMatching('the status of "a"', named('effect-notify'));
      if (!isDeepStrictEqual(made[3], { effect_handle: 'a', status: 'initialization_failed' })) {
        fail(`effect-notify ${JSON.stringify(made)}`);
      }
    }
  }
  send(['jt', peer, 's1']);
  await nextMatching('"jmiend"', named('jmiend'));
  await expectPong();
  socket.close(1000);
  if (!closed) await waitForChange('the close');
}

// The next line on standard input (the driving script's go-ahead).
const stdinLines = [];
let stdinWaiter = null;
let stdinRest = '';
function listenToInput() {
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk) => {
    stdinRest += chunk;
    let at;
    while ((at = stdinRest.indexOf('\n')) >= 0) {
      stdinLines.push(stdinRest.slice(0, at));
      stdinRest = stdinRest.slice(at + 1);
    }
    if (stdinWaiter && stdinLines.length) {
      const w = stdinWaiter;
      stdinWaiter = null;
      w();
    }
  });
}
async function nextInputLine(what) {
  while (!stdinLines.length) {
    await new Promise((resolve) => {
      const timer = setTimeout(() => fail(`timed out waiting for ${what}`), WAIT_MS * 2);
      stdinWaiter = () => {
        clearTimeout(timer);
        resolve();
      };
    });
  }
  return stdinLines.shift();
}

// The cameras of the machine: the page lists them with "getdevicestate",
// picks one with "setdevicestate", and hears the broadcasts when the
// driving script adds a camera and takes it away again ("step <name>" out,
// the script's line back when done).
async function cameras() {
  listenToInput();
  await opened();
  send(['auth', cookie]);
  await nextMatching('the greeting', named('o-ready'));
  send(['vn', 2, { jid: 'alice@example.org/a' }]);
  await nextMatching('the "vn" reply', named('vn'));
  send(['getdevicestate']);
  const state = await nextMatching('"getdevicestate"', named('getdevicestate'));
  const list = state[7];
  const index = Array.isArray(list) ? list.indexOf('Test Camera') : -1;
  if (index < 0) fail(`"Test Camera" is not among the cameras: ${JSON.stringify(state)}`);
  console.log(`cameras: ${JSON.stringify(list)}`);
  send(['setdevicestate', Number(state[1]), Number(state[2]), Number(state[4]), index, 0]);
  send(['getdevicestate']);
  const picked = await nextMatching('"getdevicestate" after the pick', named('getdevicestate'));
  if (Number(picked[6]) !== index) {
    fail(`"setdevicestate" did not pick "Test Camera": ${JSON.stringify(picked)}`);
  }
  for (const [step, wanted] of [['add', true], ['remove', false]]) {
    console.log(`step ${step}`);
    await nextInputLine(`the ${step} step`);
    const broadcast = await nextMatching(
      `the broadcast after the ${step} step`,
      (m) => named('getdevicestate')(m) && Array.isArray(m[7]) &&
        m[7].includes('Second Camera') === wanted);
    console.log(`after ${step}: ${JSON.stringify(broadcast[7])}`);
    if (!broadcast[7].includes('Test Camera')) fail('"Test Camera" left the list');
  }
}

// Prints |what| and returns the driving script's answer line.
async function told(what) {
  console.log(what);
  return (await nextInputLine(`the answer to "${what}"`)).trim();
}

async function devices() {
  listenToInput();
  await opened();
  send(['auth', cookie]);
  await nextMatching('the greeting', named('o-ready'));
  send(['getdevicestate']);
  const state = await nextMatching('"getdevicestate"', named('getdevicestate'));
  console.log(`state ${JSON.stringify(state)}`);
  const mic = state[3].indexOf('Test Microphone');
  const speaker = state[5].indexOf('Test Speaker');
  if (mic < 0 || speaker < 0) fail(`the test devices are not listed: ${JSON.stringify(state)}`);
  send(['setdevicestate', 0, mic, speaker, -1, 0, 3]);
  send(['getdevicestate']);
  const picked = await nextMatching('"getdevicestate" after the choice',
                                    (m) => named('getdevicestate')(m) && m[2] === String(mic));
  console.log(`picked ${JSON.stringify(picked)}`);
  const headset = (m) => named('getdevicestate')(m) && m[5].includes('Test Headset');
  if ((await told('add')) !== 'added') fail('no sink added');
  console.log(`grown ${JSON.stringify(await nextMatching('a state with "Test Headset"', headset))}`);
  if ((await told('remove')) !== 'removed') fail('no sink removed');
  const shrunk = await nextMatching('a state without "Test Headset"',
                                    (m) => named('getdevicestate')(m) && !headset(m));
  console.log(`shrunk ${JSON.stringify(shrunk)}`);
  socket.close(1000);
  if (!closed) await waitForChange('the close');
}

const scenarios = { session, badcookie: badCookie, call, shed, effects, cameras, devices };
if (!scenarios[scenario]) fail(`unknown scenario ${scenario}`);
await scenarios[scenario]();
console.log('ok');
process.exit(0);
