// The pages' side of a call between two helpers on one machine, written from
// the wire protocol alone: one WebSocket to each helper (Node's built-in
// client), the signalling a page does (descriptions, candidates, accept),
// the answers a plugin gives to the helpers' "httprequest" messages, data
// both ways and the end of the call.
//
// Usage: node [--experimental-websocket] callclient.mjs <plan file>
// The plan (JSON, written by twohelpers.py):
//   {"helpers": [{"portFile", "jid", "minPort", "maxPort",
//                 "address": of its candidates (127.0.0.1 when absent),
//                 "dropTimeoutMs": the "vn" request's "drop_timeout" (absent:
//                 the helper's own)}, ...],  A, then B
//    "calls": [{"sid", "forward": "all" | "relay", "expect": candidate type,
//               "jf": [stun list, relay list] or absent,
//               "crypto": {"offer", "answer"}: a form of cryptoMember for
//                         each side, absent for a fresh key on both,
//               "texts": [A to B, B to A],
//               "end": how the call ends (endCall): "jt" (both pages, the
//                      default), "refused", "peer" or "shutdown",
//               "media": absent for data alone, or {"audio": codec name
//                        offered first, "video": codec name offered
//                        first, "seconds": length of the call,
//                        "sinks": [A's texture channel, B's],
//                        "offer": {"audioRed", "videoFec"}: whether the
//                        pages offer "red" before the voice codec, and "red"
//                        and "ulpfec" after the video codec (absent: no
//                        audio "red", video "red" and "ulpfec"),
//                        "size": [width, height] of the video sent (the
//                        pages' encoder configuration), offered and drawn
//                        ([640, 400], the helpers' own, when absent),
//                        "effects": [{"at_s", "command"}, ...] that A's page
//                        sends as "mediaeffects", "$video_ssrc" and
//                        "$voice_ssrc" standing for its own SSRCs,
//                        "share": [{"at_s", and any of: "run": argv of a
//                        command to run first, "pick": the options of a
//                        "share-pick" of A's camera stream, with "expect":
//                        the "share-result" code it must answer, "click":
//                        argv of a command run after it (the user's answer
//                        to the picker), "remove":
//                        true for a "share-remove", "texture": {"id",
//                        "width", "height"} that B's page shows A's stream
//                        in from then on, in place of the one before;
//                        with "screencast" (below) "pick" and "remove" name
//                        A's screencast stream ("unknownSsrc": true picks an
//                        SSRC A's page never offered instead), and "texture"
//                        is where B's page shows it from then on
//                        ("streamoff" of the one before), "off": true takes
//                        it off its texture, "extra": {"id", "width",
//                        "height"} shows it in a second texture as well,
//                        "extraOff": that texture's id takes it off again
//                        once that texture's "streamready" came, waiting
//                        for it at most "extraReadyWait_s" (0 if absent),
//                        "unknownStreamon": {"id", "width", "height"} asks
//                        B's page to draw an SSRC A never offered there},
//                        "screencast": absent for one video stream a side,
//                        or the set-up of a call in which A offers a
//                        second video stream, "video-screencast", that A
//                        shares on: {"secondJsa": B's page adds it with a
//                        "jsa" of its own, "texture": {"id", "width",
//                        "height"} that B's page shows it in before any
//                        share, or null}; both pages then add and draw the
//                        other's camera by its SSRC and draw their own,
//                        and keep every "jmidata",
//                        "bigMessage": absent, or {"at_s", "bytes"}: at
//                        that instant a second connection of A's page sends
//                        one text message of that many bytes; the report
//                        keeps the close code the helper ends it with and
//                        the milliseconds from the send to the close]}},
//               ...],
//    "exps": the experiments of the "vn" request (["gii"] when absent),
//    "lumetVersion": the 3D plugin's version the "vn" request names,
//    "relay": {"token", "host", "ip", "udpPort"},  for the "httprequest"s
//    "pause": true to stop after the greeting and after each call: the
//             client prints "paused after <sid>" ("greeting" first) and goes
//             on when a line arrives on its standard input,
//    "dataResendMs": the interval at which a page sends a data text again
//                    until the other page has it (a lossy link); absent:
//                    sent once,
//    "report": path of the report written at the end}
// A call with "half": true is one a page leaves half set up: a fresh
// connection to each helper starts it, both describe it and trade their
// candidates, and without "ja" or "jt" both connections close.
// ("media" is then {"audio", "video"} of the offer.)
// The report holds the SDES keys, the relay candidates' ports and the relay
// requests each page answered, for the checks over logs and capture; for a
// call with media also the SSRCs, the streams drawn and the instants the
// call's steps were sent.
// Prints "ok" and exits 0 on success; prints the reason and exits 1
// otherwise.

import { execFileSync } from 'node:child_process';
import { randomBytes, randomInt } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';

import { PageLink, check, fail, isMessage, note, sleep } from './pagelink.mjs';

// A message just beyond what the helper takes (16 MB): refused from its
// frame's header.
const REFUSED_BYTES = (16 << 20) + 1;

// The video codecs whose streams the helpers draw: VP8 on the video engine,
// "H263", "H264-SVC" and "H264" on the kit path.
const DRAWN_VIDEO = ['VP8', 'H263', 'H264-SVC', 'H264'];

const planFile = process.argv[2];
if (!planFile) fail('usage: callclient.mjs <plan file>');
const plan = JSON.parse(readFileSync(planFile, 'utf8'));
const report = {
  keys: [], relayPorts: [], httpRequests: { A: 0, B: 0 }, candidates: {}, media: {},
};

// The padding the helper restores on a relay token from "jf".
function paddedToken(token) {
  return token + '='.repeat((4 - (token.length % 4)) % 4);
}

// One page: a WebSocket to one helper (generous waits: the helpers run
// under sanitizers).
class Page extends PageLink {
  constructor(name, helper) {
    super(name, helper.portFile, 20000);
    this.jid = helper.jid;
    this.helper = helper;
    this.peer = null;
    // Session id to the candidate forwarding rule of its call.
    this.forwarding = new Map();
  }

  onMessage(m) {
    if (isMessage(m, 'jc')) this.forwardCandidates(m);
    if (isMessage(m, 'httprequest')) this.answerHttpRequest(m);
  }

  // Relays a "jc" to the other helper, as the page does through its server.
  forwardCandidates(m) {
    check(Array.isArray(m[3]), `${this.name}: "jc" without a list: ${JSON.stringify(m)}`);
    const rule = this.forwarding.get(m[2]);
    if (!rule) return;
    const seen = (report.candidates[`${this.name}:${m[2]}`] ??= []);
    const passed = [];
    for (const c of m[3]) {
      check(Array.isArray(c) && c.length === 10 && c.every((f) => typeof f === 'string'),
            `${this.name}: candidate is not ten strings: ${JSON.stringify(c)}`);
      const address = this.helper.address ?? '127.0.0.1';
      check(c[0] === address, `${this.name}: candidate off ${address}: ${JSON.stringify(c)}`);
      // The helper's own ports come from the range its "vn" gave.
      const port = Number(c[1]);
      check(c[8] === 'relay' || (port >= this.helper.minPort && port <= this.helper.maxPort),
            `${this.name}: ${c[8]} candidate outside the port range: ${JSON.stringify(c)}`);
      seen.push(c[8]);
      if (c[8] === 'relay') report.relayPorts.push(port);
      if (rule === 'all' || c[8] === rule) passed.push(c);
    }
    if (passed.length) this.peer.send(['jc', this.jid, m[2], passed]);
  }

  // The plugin's part: carries out a relay session request by answering it
  // with the relay stub's address.
  answerHttpRequest(m) {
    const [, id, target, headers, body] = m;
    const want = plan.relay;
    check(want, `${this.name}: "httprequest" before any relay host: ${JSON.stringify(m)}`);
    check(Number.isInteger(id) && id > 0, `${this.name}: bad request id ${id}`);
    check(target && target.verb === 'POST' && target.host === want.host &&
              typeof target.path === 'string' && target.path.startsWith('/create_session'),
          `${this.name}: unexpected request ${JSON.stringify(target)}`);
    check(target.proto === (target.port === 443 ? 'https' : 'http'),
          `${this.name}: proto ${target.proto} for port ${target.port}`);
    const lines = headers.split('\r\n');
    for (const line of [`X-Vesk-Orvane-Relay-Auth: ${paddedToken(want.token)}`,
                        'X-Stream-Type: video_rtp']) {
      check(lines.includes(line), `${this.name}: request headers lack ${line.split(':')[0]}`);
    }
    check(headers.endsWith('\r\n\r\n') && body === '',
          `${this.name}: request text is not headers and an empty body`);
    // With shared credentials the relay session echoes the ICE ones.
    const query = new URLSearchParams(target.path.split('?')[1] || '');
    const answer = [`relay.ip=${want.ip}`, `relay.udp_port=${want.udpPort}`];
    if (query.has('username')) {
      answer.push(`username=${query.get('username')}`, `password=${query.get('password')}`);
    }
    report.httpRequests[this.name] = (report.httpRequests[this.name] ?? 0) + 1;
    this.send(['httpresponse', id, { error: 0 },
               'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n',
               answer.join('\r\n') + '\r\n']);
  }

  async greet() {
    await this.authorise('https://call.example.org');
    const from = this.mark();
    // Experiment "gii": one ICE credential for all ports of a call, so that
    // checks from ports whose candidates a page kept back (the relay call)
    // are still known to the peer.
    this.send(['vn', 2, {
      jid: this.jid, min_port: this.helper.minPort, max_port: this.helper.maxPort,
      useBrowserHttp: true, pluginversion: '1.3.1.0', useragent: 'vesk-e2e',
      exps: plan.exps ?? ['gii'],
      ...(this.helper.dropTimeoutMs ? { drop_timeout: this.helper.dropTimeoutMs } : {}),
      // The 3D plugin's version: the renderers speak its newest updates.
      ...(plan.lumetVersion ? { lumetVersion: plan.lumetVersion } : {}),
    }]);
    const vn = await this.waitFor('the "vn" reply', (m) => isMessage(m, 'vn'), from);
    const caps = vn[4];
    check(caps && Array.isArray(caps.audioCodecs), `${this.name}: "vn" reply without ` +
                                                   `audio codecs: ${JSON.stringify(vn)}`);
    check(Array.isArray(caps.cryptoSuites) && caps.cryptoSuites.includes('AES_CM_128_HMAC_SHA1_80'),
          `${this.name}: "vn" reply lacks the crypto suite`);
    this.audioCodecs = caps.audioCodecs;
    this.videoCodecs = caps.videoCodecs ?? [];
    note(`${this.name}: ready, ${this.audioCodecs.length} audio codec(s)`);
  }
}

// The "crypto" member of one content: a fresh key ("good"), none at all
// ("none", a call in clear), or one of the forms a helper cannot negotiate.
// Every key text goes into the report: no log may hold it.
function cryptoMember(form) {
  const secret = (text) => {
    report.keys.push(text);
    return text;
  };
  const key = secret(randomBytes(30).toString('base64'));
  const suite = 'AES_CM_128_HMAC_SHA1_80';
  const entry = (kp, cs = suite) => [{ cs, kp, tag: 1 }];
  switch (form) {
    case 'good': return entry(`inline:${key}`);
    case 'none': return undefined;
    case '29-byte key': return entry(`inline:${secret(randomBytes(29).toString('base64'))}`);
    case 'key not Base64': return entry(`inline:${secret(`${key.slice(0, 20)}!${key.slice(21)}`)}`);
    case 'lifetime': return entry(`inline:${key}|2^20`);
    case 'unknown suite': return entry(`inline:${key}`, 'AES_CM_129_HMAC_SHA1_81');
    case 'not an object': return suite;
    case 'members missing': return [{ cs: suite, tag: 1 }];
  }
  fail(`unknown crypto form ${form}`);
}

// The codec named |name| of a "vn" list (the first of that name), first in
// the offer.
function takeCodec(list, name, what) {
  const codec = list.find((c) => String(c[1]).toLowerCase() === name.toLowerCase());
  check(codec, `the "vn" reply offers no ${what} codec ${name}: ${JSON.stringify(list)}`);
  return codec;
}

// The media contents of a call with voice and video, as a page offers them:
// the chosen voice codec first (after RED when the call's offer asks for
// redundancy: a RED first in the list protects the codec after it), then
// comfort noise and telephone events; the chosen video codec first at its
// size (640x400) and 30 frames a second, then VP8, and RED and ULPFEC
// unless the offer leaves them out; one stream each, no header extensions.
function mediaContents(page, media, ssrcs, form) {
  const videoStreams = ssrcs.screencast
    ? [{ name: 'video', ssrcs: [ssrcs.video] }, { name: 'video-screencast', ssrcs: [ssrcs.screencast] }]
    : [{ name: 'camera', ssrcs: [ssrcs.video] }];
  const voice = takeCodec(page.audioCodecs, media.audio, 'audio');
  const red = media.offer?.audioRed ? [takeCodec(page.audioCodecs, 'red', 'audio')] : [];
  const cn = page.audioCodecs.find((c) => c[1] === 'CN' && c[0] === 13);
  const events = takeCodec(page.audioCodecs, 'telephone-event', 'audio');
  const video = [];
  const fec = media.offer?.videoFec ?? true;
  for (const name of [media.video, 'VP8', ...(fec ? ['red', 'ulpfec'] : [])]) {
    if (video.some((c) => c[1].toLowerCase() === name.toLowerCase())) continue;
    const known = page.videoCodecs.find((c) => String(c[1]).toLowerCase() === name.toLowerCase());
    // H.263 and H.264, scalable or not, are the kit's: offered at its payload types.
    const kit = { H263: [98, 'H263'], 'H264-SVC': [99, 'H264-SVC'], H264: [97, 'H264'] };
    const codec = known ?? kit[name] ?? takeCodec(page.videoCodecs, name, 'video');
    const sized = ['VP8', 'H263', 'H264-SVC', 'H264'].includes(codec[1]);
    const [width, height] = media.size ?? [640, 400];
    video.push([codec[0], codec[1], sized ? width : 0, sized ? height : 0, sized ? 30 : 0]);
  }
  return {
    a: {
      codecs: [...red, voice, ...(cn ? [cn] : []), events], rtcp_mux: true,
      crypto: cryptoMember(form),
      streams: [{ name: 'voice', ssrcs: [ssrcs.audio] }],
    },
    v: {
      codecs: video, rtcp_mux: true, crypto: cryptoMember(form),
      streams: videoStreams,
    },
  };
}

// One side's description: voice with the codecs its helper offers (or a
// call's media), and data on the stream "chat"; each content with a key of
// its own.
function description(page, ssrc, form, media, mediaSsrcs) {
  const contents = media
    ? mediaContents(page, media, mediaSsrcs, form)
    : { a: { codecs: page.audioCodecs, rtcp_mux: true, crypto: cryptoMember(form) } };
  return {
    ...contents,
    d: {
      codecs: [[101, 'orvane-data']], rtcp_mux: true, crypto: cryptoMember(form),
      streams: [{ name: 'chat', ssrcs: [ssrc] }],
    },
  };
}

function isError(m, sid) {
  return isMessage(m, 'fe', sid);
}

async function both(fn) {
  await Promise.all([fn(a, b), fn(b, a)]);
}

async function sendData(from, to, sid, text, ssrc, since) {
  const send = () => from.send(['data-send', to.jid, sid, { streamName: 'chat' }, text]);
  send();
  // Over a lossy link the data stream may lose the text: sent again until
  // it arrives, as a page does on an unreliable stream.
  const again = plan.dataResendMs ? setInterval(send, plan.dataResendMs) : null;
  const got = await to.waitFor(`"data-receive" of ${JSON.stringify(text)}`,
                               (m) => isMessage(m, 'data-receive', sid), since);
  if (again) clearInterval(again);
  const detail = got[3] || {};
  check(got.length === 5 && got[1] === from.jid && got[4] === text &&
            detail.nick === '' && detail.streamName === 'chat' && detail.ssrc === ssrc &&
            Number.isInteger(detail.seqnum) && Number.isInteger(detail.timestamp),
        `${to.name}: unexpected "data-receive" ${JSON.stringify(got)}`);
}

async function runCall(call) {
  const { sid } = call;
  note(`call ${sid}: candidates forwarded: ${call.forward}`);
  const marks = new Map([[a, a.mark()], [b, b.mark()]]);
  for (const page of [a, b]) page.forwarding.set(sid, call.forward);
  if (call.jf) {
    for (const page of [a, b]) page.send(['jf', ...call.jf]);
  }
  const media = call.media;
  const times = {};
  // Instants on CLOCK_MONOTONIC (Node's high-resolution clock), the one
  // the virtual devices log theirs on.
  const stamp = (what) => {
    times[what] = String(process.hrtime.bigint());
  };
  if (media) {
    // The devices as the page's settings choose them: the default
    // microphone and speaker, the first camera; echo cancellation and gain
    // control off (flags 0 under mask 3), so what is heard is what the
    // codecs leave of what was said.
    if (media.screencast) for (const page of [a, b]) page.send(['getdevicestate']);
    for (const page of [a, b]) page.send(['setdevicestate', 0, 0, 0, 0, 0, 3]);
    // A size of its own: the pages' encoder configuration ("jec") makes it
    // the size the helpers capture and send at.
    if (media.size) {
      for (const page of [a, b]) page.send(['jec', [[100, 'VP8', ...media.size, 30]], {}]);
    }
  }
  const type = media ? 'v' : 'a';
  a.send(['jn', b.jid, sid, type, 's']);
  b.send(['jn', a.jid, sid, type, 'r']);
  await both(async (page) => {
    await page.waitFor('"jmistart"', (m) => isMessage(m, 'jmistart', sid), marks.get(page));
  });

  const ssrcs = new Map([[a, randomInt(1, 2 ** 31)], [b, randomInt(1, 2 ** 31)]]);
  const crypto = call.crypto ?? { offer: 'good', answer: 'good' };
  // Once a side asked for crypto, a call that cannot negotiate it fails: it
  // carries nothing, not even in clear. Only a fresh key on both sides, or
  // no crypto on either, makes a call.
  const failing = crypto.offer !== crypto.answer ||
                  !['good', 'none'].includes(crypto.offer);
  const mediaSsrcs = new Map([[a, { audio: randomInt(1, 2 ** 31), video: randomInt(1, 2 ** 31) }],
                              [b, { audio: randomInt(1, 2 ** 31), video: randomInt(1, 2 ** 31) }]]);
  if (media?.screencast) mediaSsrcs.get(a).screencast = randomInt(1, 2 ** 31);
  const offer = description(a, ssrcs.get(a), crypto.offer, media, mediaSsrcs.get(a));
  const answer = description(b, ssrcs.get(b), crypto.answer, media, mediaSsrcs.get(b));
  a.send(['jlrtp', b.jid, sid, offer]);
  b.send(['jrtp', a.jid, sid, offer]);
  b.send(['jlrtp', a.jid, sid, answer]);
  a.send(['jrtp', b.jid, sid, answer]);
  b.send(['ja', a.jid, sid]);
  a.send(['ja', b.jid, sid]);

  const relayed = [];
  await both(async (page) => {
    const since = marks.get(page);
    await page.waitFor('"transport writable"', (m) => isMessage(m, 'latency-events', sid) &&
                       Array.isArray(m[3]) && m[3].some((e) => e.key === 'transport writable'),
                       since);
    const state = await page.waitFor('"trstate" all writable', (m) =>
                                     isMessage(m, 'trstate', sid) && m[3] &&
                                     m[3].allWritable === true, since);
    if (state[3].anyRelay) relayed.push(page.name);
  });
  // Only the relay call routes through the relay. On one machine a side may
  // still find the other's host port from the checks that reach it through
  // the relay, and route there directly; under load both sides may do so
  // before the relayed pair is chosen. That the relay carried the checks is
  // the stub's count (twohelpers.py); here a call without the relay must not
  // route through it.
  check(call.forward === 'relay' || relayed.length === 0,
        `call ${sid} writable with "anyRelay" on [${relayed}]`);
  if (call.forward === 'relay') {
    note(relayed.length > 0 ? `call ${sid}: through the relay on ${relayed}`
                            : `call ${sid}: both sides found a direct route through the relay's checks`);
  }
  // The call has the focus on both sides once accepted.
  await both(async (page) => {
    await page.waitFor('"fs" of the call', (m) => isMessage(m, 'fs') && m[1] &&
                       m[1].callId === sid && m[1].callType === type, marks.get(page));
  });
  note(`call ${sid}: writable and focused on both`);
  for (const page of [a, b]) {
    const types = report.candidates[`${page.name}:${sid}`] || [];
    check(types.includes(call.expect),
          `${page.name}: no "${call.expect}" candidate in call ${sid} (saw ${types})`);
  }

  if (failing) {
    await both(async (page, other) => {
      const error = await page.waitFor('"fe"', (m) => isError(m, sid), marks.get(page));
      check(error.length === 4 && error[1] === other.jid && error[3] === '4',
            `${page.name}: unexpected "fe" ${JSON.stringify(error)}`);
    });
    a.send(['data-send', b.jid, sid, { streamName: 'chat' }, call.texts[0]]);
    b.send(['data-send', a.jid, sid, { streamName: 'chat' }, call.texts[1]]);
    // Long enough for a packet over loopback to come through, were one sent.
    await new Promise((resolve) => setTimeout(resolve, 200));
    note(`call ${sid}: "fe" 4 on both (${crypto.offer} / ${crypto.answer})`);
  } else {
    await sendData(a, b, sid, call.texts[0], ssrcs.get(a), marks.get(b));
    await sendData(b, a, sid, call.texts[1], ssrcs.get(b), marks.get(a));
    note(`call ${sid}: data both ways`);
  }
  if (media && !failing) await carryMedia(call, marks, mediaSsrcs, times, stamp);
  for (const page of [a, b]) {
    const seen = page.messages.slice(marks.get(page));
    check(!failing || !seen.some((m) => isMessage(m, 'data-receive', sid)),
          `${page.name}: call ${sid} with failed crypto delivered data`);
    check(failing || !seen.some((m) => isError(m, sid)),
          `${page.name}: call ${sid} failed: ${JSON.stringify(seen.find((m) => isError(m, sid)))}`);
  }

  if (media) stamp('jt');
  await endCall(call, failing);
  for (const page of [a, b]) page.forwarding.delete(sid);
  if (media) {
    stamp('ended');
    report.media[sid] = {
      ssrcs: { A: mediaSsrcs.get(a), B: mediaSsrcs.get(b) }, times,
      dataSsrcs: { A: ssrcs.get(a), B: ssrcs.get(b) },
      offer: { audio: offer.a.codecs, video: offer.v.codecs },
      notify: a.messages.slice(marks.get(a)).filter((m) => isMessage(m, 'effect-notify', sid))
        .map((m) => m[3]),
      // What each page heard of its transports and media errors, when.
      transport: Object.fromEntries([['A', a], ['B', b]].map(([side, page]) =>
        [side, page.messages.slice(marks.get(page)).filter((m) =>
          isMessage(m, 'trstate', sid) || isMessage(m, 'fw', sid))
          .map((m) => ({ method: m[0], value: m[3], at: m.receivedAt }))])),
      // A's screen sharing: every "share-result" and "share-notify", with
      // the instant A's page received it.
      share: a.messages.slice(marks.get(a)).filter((m) =>
        isMessage(m, 'share-result', sid) || isMessage(m, 'share-notify', sid))
        .map((m) => ({ method: m[0], ssrc: m[3], value: m[4], at: m.receivedAt })),
      // Every statistics message of the call, each side's, with the
      // instant its page received it.
      stats: Object.fromEntries([['A', a], ['B', b]].map(([side, page]) =>
        [side, page.messages.slice(marks.get(page)).filter((m) => isMessage(m, 'jmidata', sid))
          .map((m) => ({ at: m.receivedAt, value: m.slice(3) }))])),
      // "streamready" and "streamfailed" on B's page.
      streams: b.messages.slice(marks.get(b)).filter((m) =>
        isMessage(m, 'streamready', sid) || isMessage(m, 'streamfailed', sid))
        .map((m) => ({ method: m[0], at: m.receivedAt, value: m.slice(3) })),
      // Each side sends under the keys of its own description.
      keys: Object.fromEntries([['A', offer], ['B', answer]].map(([side, d]) =>
        [side, [d.a, d.v, d.d].map((c) => c.crypto[0].kp)])),
    };
  }
  note(`call ${sid}: ended`);
}

// A page's "jt" of call |sid|: its "jmiend" says the call was accepted and
// ended with error |error|.
async function hangUp(page, other, sid, error) {
  const since = page.mark();
  page.send(['jt', other.jid, sid]);
  const end = await page.waitFor('"jmiend"', (m) => isMessage(m, 'jmiend', sid), since);
  check(end.length === 6 && end[1] === other.jid && Number.isInteger(end[3]) && end[3] >= 0 &&
            end[4] === true && end[5] === error,
        `${page.name}: unexpected "jmiend" ${JSON.stringify(end)}`);
}

// The end of a call, by its "end" (every form but "jt" ends A's side first,
// B's page then ending B's side with its "jt", as a page that the other's
// server told does):
//   "jt"        both pages send "jt";
//   "refused"   A's page sends, on the call's connection, a message beyond
//               what the helper takes: the helper closes the connection
//               (1009), which ends A's side;
//   "peer"      B's page hangs up first: A's side ends by its peer, its
//               transports unwritable past A's drop time-out ("fe" 1), and
//               A's page then sends its "jt";
//   "shutdown"  the line "call SID: shut down helper A" asks the script to
//               end A's helper (SIGTERM): it tells A's page "termall", ends
//               the call and closes the connection.
async function endCall(call, failing) {
  const { sid } = call;
  const end = call.end ?? 'jt';
  if (end === 'jt') {
    await both((page, other) => hangUp(page, other, sid, failing ? 4 : 0));
    return;
  }
  const since = a.mark();
  if (end === 'refused') {
    a.socket.send(JSON.stringify(['debug', 'x'.repeat(REFUSED_BYTES)]));
    const closed = await a.waitClosed('the close of the refused connection');
    check(closed.code === 1009, `A: closed with ${closed.code}, not 1009`);
  } else if (end === 'peer') {
    await hangUp(b, a, sid, 0);
    const error = await a.waitFor('"fe" 1', (m) => isError(m, sid), since);
    check(error[3] === '1', `A: unexpected "fe" ${JSON.stringify(error)}`);
    await hangUp(a, b, sid, 1);
    note(`call ${sid}: ended by B, A's side by its peer ("fe" 1)`);
    return;
  } else if (end === 'shutdown') {
    note(`call ${sid}: shut down helper A`);
    await a.waitFor('"termall"', (m) => isMessage(m, 'termall'), since);
    await a.waitClosed('the close by the shut-down helper');
  } else {
    fail(`call ${sid}: unknown end ${end}`);
  }
  note(`call ${sid}: A's side ended (${end}, closed with ${a.closed.code})`);
  await hangUp(b, a, sid, 0);
}

// Each page draws the other side's camera into its texture channel: the
// call's default stream (SSRC "0"), which the one stream of the other side's
// description arrives on. Then the call runs for its length. A codec that
// carries video gets "streamready" on both pages.
async function carryMedia(call, marks, mediaSsrcs, times, stamp) {
  const { sid, media } = call;
  stamp('streamon');
  if (media.screencast) {
    await addStreams(call, mediaSsrcs, stamp);
  } else {
    for (const [page, other, sink] of [[a, b, media.sinks[0]], [b, a, media.sinks[1]]]) {
      const [width, height] = media.size ?? [640, 400];
      page.send(['streamon', other.jid, sid, sink, '1', '0', String(width), String(height)]);
    }
  }
  if (DRAWN_VIDEO.includes(media.video)) {
    await both(async (page) => {
      await page.waitFor('"streamready"', (m) => isMessage(m, 'streamready', sid),
                         marks.get(page));
    });
    stamp('streamready');
    note(`call ${sid}: the remote streams are drawn on both`);
  }
  // A's page runs its effect commands at their instants after the start,
  // on its own streams.
  const begun = Date.now();
  const own = mediaSsrcs.get(a);
  for (const [i, step] of (media.effects ?? []).entries()) {
    await sleep(Math.max(0, begun + step.at_s * 1000 - Date.now()));
    const text = JSON.stringify(step.command).replaceAll('"$video_ssrc"', String(own.video))
      .replaceAll('"$voice_ssrc"', String(own.audio));
    stamp(`effects ${i}`);
    a.send(['mediaeffects', b.jid, sid, JSON.parse(text)]);
  }
  const big = media.bigMessage ? sendBigMessage(media.bigMessage, begun, stamp) : null;
  // The big message goes before the shares: building and masking it takes
  // the page a second of CPU, which on two cores would be the shares'. A
  // loaded machine may take it past the first share's time: the shares,
  // and the call's end, then come that much later, so that each share
  // keeps its span.
  let shareBegun = begun;
  if (big && media.share) {
    await big;
    shareBegun = Math.max(begun, Date.now() - media.share[0].at_s * 1000);
  }
  if (media.share) await runShare(call, shareBegun, mediaSsrcs, stamp);
  if (big) report.bigMessage = await big;
  await sleep(Math.max(0, shareBegun + media.seconds * 1000 - Date.now()));
  for (const page of [a, b]) {
    const seen = page.messages.slice(marks.get(page));
    const error = seen.find((m) => isError(m, sid));
    check(!error, `${page.name}: call ${sid} failed: ${JSON.stringify(error)}`);
    if (!DRAWN_VIDEO.includes(media.video)) {
      check(!seen.some((m) => isMessage(m, 'streamready', sid)),
            `${page.name}: call ${sid} drew a stream of ${media.video}`);
    }
  }
  note(`call ${sid}: ${media.seconds} s of ${media.audio} and ${media.video}`);
}

// A page's message far beyond what the helper takes, on a connection of its
// own: the helper refuses it from its frame's header and closes that
// connection; the call on the other connection goes on.
async function sendBigMessage(big, begun, stamp) {
  const page = new Page('A (big message)', plan.helpers[0]);
  await page.open();
  page.send(['auth', page.cookie]);
  await page.waitFor('["o-ready"]', (m) => isMessage(m, 'o-ready'), 0);
  await sleep(Math.max(0, begun + big.at_s * 1000 - Date.now()));
  const text = JSON.stringify(['debug', 'x'.repeat(big.bytes - 12)]);
  stamp('big message');
  const built = process.hrtime.bigint();
  // The client library masks the whole frame before it writes a byte: the
  // close is timed from the frame handed to the socket, so that what the
  // page's own CPU takes (a second on two busy cores) is not the helper's.
  page.socket.send(text);
  const sent = process.hrtime.bigint();
  await page.waitClosed('the close of the connection of the big message');
  const ms = Number(process.hrtime.bigint() - sent) / 1e6;
  const masking = Number(sent - built) / 1e6;
  note(`A (big message): ${text.length} bytes (masked in ${masking.toFixed(0)} ms) closed with ` +
       `${page.closed.code} after ${ms.toFixed(0)} ms`);
  return { code: page.closed.code, ms, bytes: text.length };
}

// An SSRC that neither side's description names.
function unknownSsrc(mediaSsrcs) {
  const known = new Set([...mediaSsrcs.values()].flatMap((s) => Object.values(s)));
  for (;;) {
    const ssrc = randomInt(1, 2 ** 31);
    if (!known.has(ssrc)) return ssrc;
  }
}

// The texture of each page's own camera in a call with A's screencast.
const LOCAL_TEXTURE = '9';

// The pages' streams of a call with A's screencast stream, in the order a
// page may take: each adds the other's voice and camera by their SSRCs and
// draws its own camera and the other's; then B's page, a little later, adds
// A's screencast stream with a "jsa" of its own and draws it, each as
// media.screencast says.
async function addStreams(call, mediaSsrcs, stamp) {
  const { sid, media } = call;
  const [width, height] = (media.size ?? [640, 400]).map(String);
  for (const [page, other, sink] of [[a, b, media.sinks[0]], [b, a, media.sinks[1]]]) {
    const theirs = mediaSsrcs.get(other);
    page.send(['jsa', other.jid, sid, theirs.audio, theirs.video]);
    page.send(['streamon', other.jid, sid, sink, LOCAL_TEXTURE, null, width, height]);
    page.send(['streamon', other.jid, sid, sink, '1', String(theirs.video), width, height]);
  }
  await sleep(80);
  const own = mediaSsrcs.get(a);
  if (media.screencast.secondJsa) {
    b.send(['jsa', a.jid, sid, own.audio, own.screencast]);
    stamp('second jsa');
  }
  const t = media.screencast.texture;
  if (t) {
    b.send(['streamon', a.jid, sid, media.sinks[1], String(t.id), String(own.screencast),
            String(t.width), String(t.height)]);
    stamp('screencast texture');
  }
}

// A's page shares screens and windows on its camera's stream, as the steps
// of media.share say; B's page moves the stream to the textures they give.
// In a call with A's screencast stream, on that stream.
async function runShare(call, begun, mediaSsrcs, stamp) {
  const { sid, media } = call;
  const own = mediaSsrcs.get(a);
  const ssrc = media.screencast ? own.screencast : own.video;
  let texture = media.screencast ? (media.screencast.texture ? String(media.screencast.texture.id)
                                                             : null)
                                 : '1';
  let extraSince = b.mark();
  for (const [i, step] of media.share.entries()) {
    await sleep(Math.max(0, begun + step.at_s * 1000 - Date.now()));
    if (step.run) {
      stamp(`run ${i}`);
      execFileSync(step.run[0], step.run.slice(1), { stdio: 'inherit' });
    }
    if (step.pick) {
      const since = a.mark();
      stamp(`pick ${i}`);
      const picked = step.unknownSsrc ? unknownSsrc(mediaSsrcs) : ssrc;
      a.send(['share-pick', b.jid, sid, picked, step.pick]);
      if (step.click) execFileSync(step.click[0], step.click.slice(1), { stdio: 'inherit' });
      const got = await a.waitFor('"share-result"', (m) => isMessage(m, 'share-result', sid) &&
                                  m[3] === picked, since);
      stamp(`picked ${i}`);
      check(got.length === 5 && got[4] === step.expect,
            `A: step ${i}: "share-result" ${JSON.stringify(got)}, not ${step.expect}`);
      note(`call ${sid}: step ${i}: "share-result" ${got[4]}`);
    }
    if (step.remove) {
      stamp(`remove ${i}`);
      a.send(['share-remove', b.jid, sid, ssrc]);
    }
    if (step.extra) {
      const t = step.extra;
      extraSince = b.mark();
      b.send(['streamon', a.jid, sid, media.sinks[1], String(t.id), String(ssrc), String(t.width),
              String(t.height)]);
      stamp(`extra ${i}`);
    }
    if (step.extraOff) {
      // The renderer's set-up with the page takes a few of the stream's
      // frames, which a loaded machine makes slowly: the texture goes off
      // once it has shown one, or when the wait is over.
      const ready = (m) => isMessage(m, 'streamready', sid) && String(m[4]) === String(step.extraOff);
      const until = Date.now() + (step.extraReadyWait_s ?? 0) * 1000;
      while (!b.messages.slice(extraSince).some(ready) && !b.closed && Date.now() < until) {
        await sleep(50);
      }
      b.send(['streamoff', a.jid, sid, media.sinks[1], String(step.extraOff)]);
      stamp(`extra off ${i}`);
    }
    if (step.unknownStreamon) {
      const t = step.unknownStreamon;
      b.send(['streamon', a.jid, sid, media.sinks[1], String(t.id),
              String(unknownSsrc(mediaSsrcs)), String(t.width), String(t.height)]);
      stamp(`unknown streamon ${i}`);
    }
    if (step.off && texture) {
      b.send(['streamoff', a.jid, sid, media.sinks[1], texture]);
      texture = null;
      stamp(`off ${i}`);
    }
    if (step.texture) {
      const t = step.texture;
      if (texture) b.send(['streamoff', a.jid, sid, media.sinks[1], texture]);
      texture = String(t.id);
      b.send(['streamon', a.jid, sid, media.sinks[1], texture,
              media.screencast ? String(ssrc) : '0', String(t.width), String(t.height)]);
      stamp(`texture ${i}`);
    }
  }
}

// A call that a page starts and leaves: on connections of its own, so that
// A and B stay connected (and the helpers running) when they close.
async function runHalfCall(call) {
  const { sid } = call;
  const pages = [new Page(`A ${sid}`, plan.helpers[0]), new Page(`B ${sid}`, plan.helpers[1])];
  const [x, y] = pages;
  x.peer = y;
  y.peer = x;
  await Promise.all(pages.map((page) => page.greet()));
  for (const page of pages) page.forwarding.set(sid, 'all');
  x.send(['jn', y.jid, sid, 'v', 's']);
  y.send(['jn', x.jid, sid, 'v', 'r']);
  await Promise.all(pages.map((page) => page.waitFor('"jmistart"',
                                                     (m) => isMessage(m, 'jmistart', sid), 0)));
  const ssrcs = () => ({ audio: randomInt(1, 2 ** 31), video: randomInt(1, 2 ** 31) });
  const offer = description(x, randomInt(1, 2 ** 31), 'good', call.media, ssrcs());
  const answer = description(y, randomInt(1, 2 ** 31), 'good', call.media, ssrcs());
  x.send(['jlrtp', y.jid, sid, offer]);
  y.send(['jrtp', x.jid, sid, offer]);
  y.send(['jlrtp', x.jid, sid, answer]);
  x.send(['jrtp', y.jid, sid, answer]);
  // Ports allocated and their candidates passed on: the checks may run.
  await Promise.all(pages.map((page) => page.waitFor('"jc"', (m) => isMessage(m, 'jc', sid), 0)));
  await sleep(call.holdMs ?? 500);
  for (const page of pages) {
    check(!page.messages.some((m) => isMessage(m, 'jmiend', sid)),
          `${page.name}: the half set up call ${sid} ended by itself`);
  }
  await Promise.all(pages.map(async (page) => {
    await page.close();
  }));
  note(`call ${sid}: left half set up, its connections closed`);
}

const input = plan.pause ? createInterface({ input: process.stdin })[Symbol.asyncIterator]()
                         : null;

async function pause(after) {
  if (!input) return;
  console.log(`paused after ${after}`);
  const line = await input.next();
  check(!line.done, 'standard input closed while paused');
}

const a = new Page('A', plan.helpers[0]);
const b = new Page('B', plan.helpers[1]);
a.peer = b;
b.peer = a;
await Promise.all([a.greet(), b.greet()]);
await pause('greeting');
for (const call of plan.calls) {
  await (call.half ? runHalfCall(call) : runCall(call));
  await pause(call.sid);
}

await both(async (page) => {
  await page.close();
});
writeFileSync(plan.report, JSON.stringify(report));
console.log('ok');
process.exit(0);
