// The walk-throughs of the page reference, run as pages: every fenced block
// "walkthrough NAME" of docs/page-api.md is read from the reference itself,
// its lines sent to the helpers of pages A and B and the answers it names
// awaited (the line syntax is the reference's own, in its section "Line
// syntax"). Every message the pages receive must be of a kind the
// reference's section "Messages the helper sends" names.
//
// Usage: node [--experimental-websocket] walkthrough.mjs <plan file>
// The plan (JSON, written by walkthrough.py):
//   {"reference": path of docs/page-api.md,
//    "pages": {"A": {"portFile", "jid", "sink", "minPort", "maxPort"}, "B": ...},
//    "only": names of the walk-throughs to run (all when empty; "greeting"
//            and "goodbye" always),
//    "verbose": true to print every message received}
// Prints "ok" and exits 0 on success; prints the reason and exits 1
// otherwise.

import { randomBytes, randomInt } from 'node:crypto';
import { readFileSync } from 'node:fs';

import { PageLink, check, fail, isMessage, note, sleep } from './pagelink.mjs';

const planFile = process.argv[2];
if (!planFile) fail('usage: walkthrough.mjs <plan file>');
const plan = JSON.parse(readFileSync(planFile, 'utf8'));
const reference = readFileSync(plan.reference, 'utf8');

// The pattern values of expected messages.
const ANY = '$any';
const REST = '$rest';
const ABSENT = '$absent';
// The walk-throughs that open and close the pages' connections.
const FIRST = 'greeting';
const LAST = 'goodbye';
// The streams of each page whose SSRCs a walk-through names.
const STREAMS = ['voice', 'video', 'data'];

// The section of the reference under the level-2 heading |title|.
function section(title) {
  const start = reference.indexOf(`\n## ${title}\n`);
  check(start >= 0, `the reference has no section "${title}"`);
  const end = reference.indexOf('\n## ', start + 1);
  return reference.slice(start, end < 0 ? undefined : end);
}

// The message kinds the reference names: the backquoted names of the
// level-3 headings of its section of sent messages.
function sentKinds() {
  const kinds = new Set();
  for (const [, heading] of section('Messages the helper sends').matchAll(/^### (.*)$/gm)) {
    for (const [, name] of heading.matchAll(/`([^`]+)`/g)) kinds.add(name);
  }
  return kinds;
}

// The walk-throughs in the reference's order: {name, lines: [{no, text}]},
// a line that starts with a blank continuing the one before.
function walkthroughs() {
  const found = [];
  let current = null;
  reference.split('\n').forEach((text, i) => {
    const fence = text.match(/^```(\S*)\s*(\S*)/);
    if (fence && current) {
      found.push(current);
      current = null;
    } else if (fence && fence[1] === 'walkthrough') {
      check(fence[2], `line ${i + 1}: a walk-through without a name`);
      current = { name: fence[2], lines: [] };
    } else if (current && /^\s/.test(text) && text.trim() && current.lines.length) {
      current.lines[current.lines.length - 1].text += ` ${text.trim()}`;
    } else if (current && text.trim() && !text.startsWith('#')) {
      current.lines.push({ no: i + 1, text: text.trim() });
    }
  });
  check(!current, 'the reference ends inside a walk-through');
  return found;
}

// Whether the received |value| is what |pattern| names: "$any" takes any
// value; an object takes an object with at least its members ("$absent"
// for a member that must not be there); an array takes an array of its
// length, or of at least its length less one when it ends with "$rest";
// anything else takes only itself.
function matches(pattern, value) {
  if (pattern === ANY) return value !== undefined;
  if (Array.isArray(pattern)) {
    if (!Array.isArray(value)) return false;
    const rest = pattern.length > 0 && pattern[pattern.length - 1] === REST;
    const head = rest ? pattern.slice(0, -1) : pattern;
    if (rest ? value.length < head.length : value.length !== head.length) return false;
    return head.every((p, i) => matches(p, value[i]));
  }
  if (pattern !== null && typeof pattern === 'object') {
    if (value === null || typeof value !== 'object' || Array.isArray(value)) return false;
    return Object.entries(pattern).every(([key, p]) =>
      (p === ABSENT ? !(key in value) : key in value && matches(p, value[key])));
  }
  return pattern === value;
}

function brief(value) {
  const text = JSON.stringify(value);
  return text.length > 300 ? `${text.slice(0, 300)}...` : text;
}

// One page of the walk-throughs.
class Page extends PageLink {
  constructor(name, page) {
    super(name, page.portFile, 20000);
    this.jid = page.jid;
    this.sink = page.sink;
    this.page = page;
    this.peer = null;
    this.relaying = null;  // the session whose candidates the page passes on, from
                           // a "relay jc" on
    this.kinds = new Set();
  }

  onMessage(m) {
    if (plan.verbose) note(`${this.name}< ${brief(m)}`);
    if (Array.isArray(m) && typeof m[0] === 'string') this.kinds.add(m[0]);
    // The page's server carries the helper's candidates to the other page,
    // whose helper names this page's user as the peer.
    if (isMessage(m, 'jc', this.relaying)) this.peer.send(['jc', this.jid, m[2], m[3]]);
  }
}

const pages = { A: new Page('A', plan.pages.A), B: new Page('B', plan.pages.B) };
pages.A.peer = pages.B;
pages.B.peer = pages.A;

// The values the lines name: the pages' own, and an SSRC for each of their
// streams, drawn once for the run; the lines' "let" add theirs.
function variables() {
  const values = new Map();
  for (const [side, page] of Object.entries(pages)) {
    values.set(`${side}.jid`, page.jid);
    values.set(`${side}.cookie`, page.cookie);
    values.set(`${side}.sink`, page.sink);
    values.set(`${side}.minPort`, String(page.page.minPort));
    values.set(`${side}.maxPort`, String(page.page.maxPort));
    for (const stream of STREAMS) values.set(`${side}.${stream}`, String(randomInt(1, 2 ** 31)));
  }
  return values;
}

// |text| with every "$name" replaced; "$key" is a fresh SRTP key each time.
function substitute(text, values, where) {
  return text.replace(/\$([A-Za-z]\w*(?:\.\w+)?)/g, (whole, name) => {
    if (whole === ANY || whole === REST || whole === ABSENT) return whole;
    if (name === 'key') return randomBytes(30).toString('base64');
    check(values.has(name), `${where}: no value is named $${name}`);
    return values.get(name);
  });
}

function parseJson(text, where) {
  try {
    return JSON.parse(text);
  } catch (e) {
    fail(`${where}: not JSON (${e.message}): ${text}`);
  }
}

async function runWalkthrough(walk, values) {
  const started = Date.now();
  const marks = Object.fromEntries(Object.entries(pages).map(([s, p]) => [s, p.mark()]));
  // Messages a line has taken already, by page.
  const taken = { A: new Set(), B: new Set() };
  for (const { no, text } of walk.lines) {
    const where = `${walk.name}, line ${no}`;
    let m;
    if ((m = text.match(/^let (\w+) = (.*)$/))) {
      // A string stands for its text; any other value for its JSON text.
      const text = substitute(m[2], values, where);
      const value = parseJson(text, where);
      values.set(m[1], typeof value === 'string' ? value : text);
    } else if ((m = text.match(/^([AB]) (open|close)$/))) {
      const page = pages[m[1]];
      if (m[2] === 'open') await page.open('https://call.example.org');
      else await page.close();
    } else if ((m = text.match(/^([AB])> (.*)$/))) {
      pages[m[1]].send(parseJson(substitute(m[2], values, where), where));
    } else if ((m = text.match(/^([AB])< (.*)$/))) {
      const side = m[1];
      const pattern = parseJson(substitute(m[2], values, where), where);
      await pages[side].waitFor(`${brief(pattern)} (${where})`, (message, i) => {
        if (taken[side].has(i) || !matches(pattern, message)) return false;
        taken[side].add(i);
        return true;
      }, marks[side]);
    } else if (text === 'relay jc') {
      check(values.has('sid'), `${where}: "relay jc" before "let sid"`);
      for (const page of Object.values(pages)) page.relaying = values.get('sid');
    } else if ((m = text.match(/^wait (\d+(?:\.\d+)?)$/))) {
      await sleep(Number(m[1]) * 1000);
    } else {
      fail(`${where}: not a line of a walk-through: ${text}`);
    }
  }
  note(`walk-through ${walk.name}: ${walk.lines.length} lines, ` +
       `${((Date.now() - started) / 1000).toFixed(1)} s`);
}

const all = walkthroughs();
const names = all.map((w) => w.name);
check(names[0] === FIRST && names[names.length - 1] === LAST,
      `the walk-throughs must begin with "${FIRST}" and end with "${LAST}": ${names}`);
check(new Set(names).size === names.length, `two walk-throughs of one name: ${names}`);
for (const name of plan.only) check(names.includes(name), `no walk-through ${name}`);
const values = variables();
for (const walk of all) {
  if (plan.only.length && ![FIRST, LAST, ...plan.only].includes(walk.name)) continue;
  await runWalkthrough(walk, values);
}

const known = sentKinds();
for (const page of Object.values(pages)) {
  const unknown = [...page.kinds].filter((kind) => !known.has(kind));
  check(unknown.length === 0, `${page.name} received kinds the reference does not name: ` +
                              `${unknown}`);
}
console.log('ok');
process.exit(0);
