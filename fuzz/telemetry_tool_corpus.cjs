#!/usr/bin/env node
'use strict';

// Fuzzes the telemetry extraction tool as a whole program: mutates the telemetry payloads of the
// shared camera recordings (the raw GPMF files, and the payloads the tool's raw export copies out
// of the MP4) and runs the tool on each mutant under node.
//
//   node fuzz/telemetry_tool_corpus.cjs <fixtures folder> <findings folder> [seconds] [seed]
//
// A finding is a run that ends otherwise than the tool's protocol allows (an exit code other
// than 0 or 1, a failure without its JSON line, or an unexpected exception, which the tool reports
// as processFailed at stage runtime with its stack), or one that takes over 2 s or 128 MB on a file
// under 1 MB. Each finding's input is kept in the findings folder; the exit code is 1 when there
// was one, 77 when the fixtures folder is missing. The same seed gives the same mutants.

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const TOOL = path.join(__dirname, '..', 'scripts', 'telemetry', 'extract_telemetry.cjs');
const TIME_LIMIT_MS = 2000;
const MEMORY_LIMIT_KIB = 128 * 1024;

function usage() {
  process.stderr.write('usage: telemetry_tool_corpus.cjs <fixtures folder> <findings folder> [seconds] [seed]\n');
  process.exit(2);
}

// A small seeded generator (mulberry32), so a run can be repeated.
function randomFrom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const INTERESTING = [0x00, 0x01, 0x7f, 0x80, 0xff, 0x3f, 0x20];

// One to eight mutations: bit flips, interesting bytes, 16-bit sizes and repeat counts set to
// their extremes, a chunk duplicated or cut out, or the end cut off.
function mutate(seed, random) {
  let bytes = Buffer.from(seed);
  const count = 1 + Math.floor(random() * 8);
  const at = () => Math.floor(random() * Math.max(1, bytes.length));
  for (let index = 0; index < count && bytes.length > 0; index++) {
    switch (Math.floor(random() * 6)) {
      case 0: {
        const position = at();
        bytes[position] ^= 1 << Math.floor(random() * 8);
        break;
      }
      case 1:
        bytes[at()] = INTERESTING[Math.floor(random() * INTERESTING.length)];
        break;
      case 2: {
        const position = at();
        if (position + 2 <= bytes.length) bytes.writeUInt16BE(random() < 0.5 ? 0xffff : 0, position);
        break;
      }
      case 3: {
        const start = at();
        const length = Math.min(bytes.length - start, 1 + Math.floor(random() * 256));
        const chunk = bytes.subarray(start, start + length);
        bytes = Buffer.concat([bytes.subarray(0, start), chunk, chunk, bytes.subarray(start + length)]);
        break;
      }
      case 4: {
        const start = at();
        const length = Math.min(bytes.length - start, 1 + Math.floor(random() * 64));
        bytes = Buffer.concat([bytes.subarray(0, start), bytes.subarray(start + length)]);
        break;
      }
      default:
        bytes = bytes.subarray(0, at());
        break;
    }
  }
  return bytes.length > 1 << 20 ? bytes.subarray(0, 1 << 20) : bytes;
}

// The seeds: the raw payload files as they are, and the payloads of each MP4 as the tool's raw
// export writes them.
function loadSeeds(fixtures, scratch) {
  const seeds = [];
  for (const name of fs.readdirSync(fixtures).sort()) {
    const file = path.join(fixtures, name);
    if (name.endsWith('.raw')) {
      seeds.push({ name, bytes: fs.readFileSync(file) });
    } else if (name.endsWith('.mp4')) {
      const exported = path.join(scratch, `${name}.gpmf`);
      const run = spawnSync(process.execPath, [TOOL, '--export-raw', file, exported], { encoding: 'utf8' });
      if (run.status === 0) seeds.push({ name: `${name}.gpmf`, bytes: fs.readFileSync(exported) });
    }
  }
  return seeds;
}

// MP4 files of about a megabyte that make the tool do the most per byte: a telemetry track whose
// sample table names 2^32 - 1 samples of one size (one byte, then eight), all backed by the file's
// bytes and none a payload, and one whose tables follow 120,000 empty boxes. The tool looks at
// them all and must still end within the bounds.
function hostileContainers() {
  const be32 = (value) => {
    const bytes = Buffer.alloc(4);
    bytes.writeUInt32BE(value >>> 0);
    return bytes;
  };
  const box = (type, ...parts) => {
    const body = Buffer.concat(parts);
    return Buffer.concat([be32(8 + body.length), Buffer.from(type, 'latin1'), body]);
  };
  const full = (type, ...parts) => box(type, be32(0), ...parts);
  const file = (emptyBoxes, samples, sampleBytes, mediaBytes) => {
    const stbl = box(
      'stbl',
      ...Array.from({ length: emptyBoxes }, () => box('free')),
      full('stsd', be32(1), box('gpmd', Buffer.alloc(8))),
      full('stts', be32(1), be32(samples), be32(1)),
      full('stsc', be32(1), be32(1), be32(samples), be32(1)),
      full('stsz', be32(sampleBytes), be32(samples)),
      full('stco', be32(1), be32(0)),
    );
    const mdia = box(
      'mdia',
      full('mdhd', be32(0), be32(0), be32(1000), be32(1000), be32(0)),
      full('hdlr', be32(0), Buffer.from('meta', 'latin1'), Buffer.alloc(13)),
      box('minf', stbl),
    );
    return Buffer.concat([
      box('ftyp', Buffer.from('isom\0\0\0\0isom', 'latin1')),
      box('moov', full('mvhd', be32(0), be32(0), be32(1000), be32(1000), Buffer.alloc(80)), box('trak', mdia)),
      box('mdat', Buffer.alloc(mediaBytes, 1)),
    ]);
  };
  const many = 0xffffffff;
  const nearlyAMegabyte = (1 << 20) - 512;
  return [
    { name: 'hostile-table-1.mp4', bytes: file(0, many, 1, nearlyAMegabyte) },
    { name: 'hostile-table-8.mp4', bytes: file(0, many, 8, nearlyAMegabyte) },
    { name: 'hostile-boxes.mp4', bytes: file(120000, 1, 16, 0) },
  ];
}

// The tool on one file, with its own peak memory (VmHWM) and CPU time written by a preloaded hook
// as it exits (CPU time, so that a busy machine makes no findings; the wall clock only stops a
// run that hangs).
function runTool(input, hook, peakFile) {
  try {
    fs.unlinkSync(peakFile);
  } catch (ignored) {
    // not there yet
  }
  const run = spawnSync(process.execPath, ['--require', hook, TOOL, input], {
    encoding: 'utf8',
    timeout: TIME_LIMIT_MS * 5,
    maxBuffer: 256 << 20,
    env: { ...process.env, ORVELLE_FUZZ_PEAK_FILE: peakFile },
  });
  let peakKiB = 0;
  let cpuMs = 0;
  try {
    [peakKiB, cpuMs] = fs.readFileSync(peakFile, 'latin1').split(' ').map((text) => Number(text) || 0);
  } catch (ignored) {
    // killed before it could write it
  }
  return { status: run.status, signal: run.signal, stderr: run.stderr || '', cpuMs, peakKiB };
}

// Why a run is a finding, or null.
function findingOf(run, size) {
  if (run.signal) return `ended by ${run.signal}`;
  if (size < 1 << 20 && run.cpuMs > TIME_LIMIT_MS) return `took ${Math.round(run.cpuMs)} ms of CPU`;
  if (size < 1 << 20 && run.peakKiB > MEMORY_LIMIT_KIB) return `peaked at ${run.peakKiB} KiB`;
  if (run.status === 0) return null;
  if (run.status !== 1) return `exit code ${run.status}`;
  const lines = run.stderr.trim().split(/\r?\n/);
  let failure = null;
  try {
    failure = JSON.parse(lines[lines.length - 1]);
  } catch (ignored) {
    return 'no failure line';
  }
  if (!failure || failure.error !== true) return 'no failure line';
  if (failure.reason === 'processFailed' && failure.stage === 'runtime') return `unexpected exception: ${run.stderr.slice(0, 400)}`;
  return null;
}

function main(argv) {
  if (argv.length < 2) usage();
  const [fixtures, findings] = argv;
  if (!fs.existsSync(fixtures)) {
    process.stdout.write(`no recordings at ${fixtures}: nothing to fuzz\n`);
    return 77;
  }
  const seconds = argv.length > 2 ? Number(argv[2]) : 60;
  const seed = argv.length > 3 ? Number(argv[3]) : Date.now() % 4294967296;
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'orvelle_tool_fuzz_'));
  const hook = path.join(scratch, 'peak.cjs');
  fs.writeFileSync(
    hook,
    "'use strict';\nconst fs = require('fs');\nprocess.on('exit', () => {\n" +
      "  const match = /VmHWM:\\s*(\\d+)/.exec(fs.readFileSync('/proc/self/status', 'latin1'));\n" +
      "  const cpu = process.cpuUsage();\n" +
      "  fs.writeFileSync(process.env.ORVELLE_FUZZ_PEAK_FILE, `${match ? match[1] : 0} ${(cpu.user + cpu.system) / 1000}`);\n});\n",
  );
  const random = randomFrom(seed);
  let runs = 0;
  let found = 0;
  try {
    const seeds = loadSeeds(fixtures, scratch);
    if (!seeds.length) throw new Error(`no recordings in ${fixtures}`);
    const deadline = Date.now() + seconds * 1000;
    const input = path.join(scratch, 'input.gpmf');
    const check = (name, bytes) => {
      fs.writeFileSync(input, bytes);
      const run = runTool(input, hook, path.join(scratch, 'peak'));
      runs++;
      const finding = findingOf(run, bytes.length);
      if (finding) {
        found++;
        fs.mkdirSync(findings, { recursive: true });
        const kept = path.join(findings, `${name}-${seed}-${runs}.gpmf`);
        fs.writeFileSync(kept, bytes);
        process.stdout.write(`finding: ${finding} (${kept})\n`);
      }
    };
    for (const hostile of hostileContainers()) check(hostile.name, hostile.bytes);
    while (Date.now() < deadline) {
      const source = seeds[Math.floor(random() * seeds.length)];
      check(source.name, mutate(source.bytes, random));
    }
  } finally {
    fs.rmSync(scratch, { recursive: true, force: true });
  }
  process.stdout.write(`telemetry tool: ${runs} mutants of seed ${seed}, ${found} finding(s)\n`);
  return found ? 1 : 0;
}

process.exitCode = main(process.argv.slice(2));
