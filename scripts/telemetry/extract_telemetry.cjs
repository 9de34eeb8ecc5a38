#!/usr/bin/env node
'use strict';

// Orvelle's telemetry extraction tool.
//
//   node extract_telemetry.cjs <video>
//       Reads the GPMF telemetry of a camera video (an MP4/MOV with a "gpmd" metadata track, or a
//       raw GPMF stream such as the raw export writes) and prints one telemetry dataset document
//       on standard output:
//         {"video": {"duration": s, "frameRate": fps},
//          "streams": {"gps": [...], "accl": [...], "gyro": [...], "grav": [...], "magn": [...]},
//          "source": "gpmf"}
//       Every sample is {"cts": ms from the video start, "value": [...], "date": epoch ms}.
//       GPS values are [lat deg, lon deg, altitude m (mean sea level where the camera wrote
//       ellipsoid heights), 2D speed m/s, 3D speed m/s, days since 2000-01-01, seconds of the UTC
//       day, dilution of precision, fix (0 none, 2 2D, 3 3D)]. accl is m/s² and gyro rad/s in the
//       camera frame x right, y up, z forward (the frame of the gravity vector); grav is a unit
//       vector; magn is µT.
//       On failure it exits non-zero and the last line of standard error is one JSON object:
//         {"error": true, "code": "no_telemetry", "message": ...} when the video has none, else
//         {"error": true, "reason": <failure reason>, "stage": <failure stage>,
//          "osErrorCode": <errno, when a system call failed>, "message": ...}.
//
//   node extract_telemetry.cjs --export-raw <video> <output>
//       Writes the video's GPMF stream, exactly as the camera recorded it, to <output> and exits
//       with 0 (a failed write removes the partial file). On failure it prints one plain sentence
//       on standard error and exits non-zero.
//
// Memory stays small for long recordings: the container is walked box by box, the "moov" box is
// handed to the MP4 parser first and then only the byte ranges of the telemetry samples are read.

// Cameras write their creation time as local time labelled UTC, and gpmf-extract shifts it by
// this machine's zone offset. The machine says nothing about where the video was recorded, and a
// dataset must not depend on who extracts it: without a GPS clock, dates are the camera's clock.
process.env.TZ = 'UTC';

const fs = require('fs');

// The libraries print advice with console.log/console.warn; standard output carries only the
// document, so everything they print goes to standard error.
console.log = (...args) => console.error(...args);
console.warn = (...args) => console.error(...args);
console.info = (...args) => console.error(...args);

const READ_CHUNK_BYTES = 256 << 10;
const EARLIEST_PLAUSIBLE_DATE_MS = Date.UTC(2000, 0, 1);
const GPS_EPOCH_DAYS_MS = Date.UTC(2000, 0, 1);
const DAY_MS = 86400000;

class ToolFailure extends Error {
  constructor(message, fields) {
    super(message);
    this.fields = fields;
  }
}

function noTelemetry(message) {
  return new ToolFailure(message || 'No embedded telemetry found in this video.', { code: 'no_telemetry' });
}

function failure(reason, stage, message, osErrorCode) {
  const fields = { reason, stage };
  if (Number.isInteger(osErrorCode)) fields.osErrorCode = osErrorCode;
  return new ToolFailure(message, fields);
}

// A failed system call keeps its errno as the OS error code (Node reports it negated).
function systemFailure(error, stage, defaultReason) {
  const code = error && error.code;
  const osErrorCode = error && Number.isInteger(error.errno) ? Math.abs(error.errno) : undefined;
  const reasonByCode = {
    ENOENT: 'fileNotFound',
    ENOTDIR: 'fileNotFound',
    EACCES: 'permissionDenied',
    EPERM: 'permissionDenied',
    ENOSPC: 'diskFull',
    EDQUOT: 'diskFull',
    ENOMEM: 'outOfMemory',
    EISDIR: 'invalidInput',
  };
  return failure(reasonByCode[code] || defaultReason, stage, String((error && error.message) || error), osErrorCode);
}

function loadModule(name) {
  try {
    return require(name);
  } catch (error) {
    // Leaves "Cannot find module" in the error text for the caller's classification as well.
    throw failure('missingDependency', 'runtime', String(error && error.message));
  }
}

// ---------------------------------------------------------------------------------------------
// Reading the GPMF stream of a file

function openInput(videoPath) {
  let stat;
  try {
    stat = fs.statSync(videoPath);
  } catch (error) {
    throw systemFailure(error, 'input', 'fileSystemFailed');
  }
  if (!stat.isFile()) throw failure('invalidInput', 'input', `Not a file: ${videoPath}`);
  try {
    return { fd: fs.openSync(videoPath, 'r'), size: stat.size };
  } catch (error) {
    throw systemFailure(error, 'input', 'fileSystemFailed');
  }
}

function readAt(input, position, length) {
  const buffer = Buffer.alloc(Math.max(0, Math.min(length, input.size - position)));
  let done = 0;
  while (done < buffer.length) {
    let count;
    try {
      count = fs.readSync(input.fd, buffer, done, buffer.length - done, position + done);
    } catch (error) {
      throw systemFailure(error, 'extract', 'fileSystemFailed');
    }
    if (count === 0) break;
    done += count;
  }
  return done === buffer.length ? buffer : buffer.subarray(0, done);
}

// Top-level boxes of an ISO media file: [{type, start, size}], stopping at the first header that
// does not fit the file. `complete` tells whether the walk reached the end of the file exactly.
function topLevelBoxes(input) {
  const boxes = [];
  let position = 0;
  while (position + 8 <= input.size) {
    const header = readAt(input, position, 16);
    let size = header.readUInt32BE(0);
    const type = header.toString('latin1', 4, 8);
    if (!/^[\x20-\x7e]{4}$/.test(type)) break;
    let headerSize = 8;
    if (size === 1) {
      if (header.length < 16) break;
      size = Number(header.readBigUInt64BE(8));
      headerSize = 16;
    } else if (size === 0) {
      size = input.size - position;
    }
    if (size < headerSize) break;
    boxes.push({ type, start: position, size, truncated: position + size > input.size });
    position += size;
  }
  return { boxes, complete: position === input.size };
}

function isRawGpmf(input) {
  return input.size >= 8 && readAt(input, 0, 4).toString('latin1') === 'DEVC';
}

function toArrayBuffer(buffer, fileStart) {
  const arrayBuffer = buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length);
  arrayBuffer.fileStart = fileStart;
  return arrayBuffer;
}

// Extracts {rawData, timing} of a container through gpmf-extract, feeding its MP4 parser the
// header boxes first and then only the ranges it asks for.
async function extractFromContainer(input) {
  const { boxes } = topLevelBoxes(input);
  const moov = boxes.find((box) => box.type === 'moov');
  const looksLikeMedia = boxes.some((box) => ['ftyp', 'mdat', 'moov', 'wide', 'free', 'skip'].includes(box.type));
  if (!looksLikeMedia) {
    throw failure('invalidInput', 'probe', 'The file is not an MP4 or MOV video.');
  }
  if (!moov || moov.truncated) {
    throw failure('missingMediaMetadata', 'probe', 'The video has no complete "moov" box.');
  }

  const gpmfExtract = loadModule('gpmf-extract');
  let hasTelemetryTrack = null;
  let telemetryTrackId = null;
  let feedFailure = null;
  let finished = false;

  const extraction = gpmfExtract((mp4boxFile) => {
    const onReady = mp4boxFile.onReady;
    mp4boxFile.onReady = (info) => {
      const track = info.tracks.find((candidate) => candidate.codec === 'gpmd' && candidate.nb_samples > 0);
      hasTelemetryTrack = Boolean(track);
      if (!track) return;
      telemetryTrackId = track.id;
      onReady(info);
      const onSamples = mp4boxFile.onSamples;
      mp4boxFile.onSamples = (...args) => {
        finished = true;
        onSamples(...args);
      };
    };
    try {
      // Up to the moov box: the parser says where it wants to read next (past the media data).
      let next = 0;
      let lastRequest = -1;
      while (hasTelemetryTrack === null && Number.isFinite(next) && next < input.size && next !== lastRequest) {
        lastRequest = next;
        const chunk = readAt(input, next, READ_CHUNK_BYTES);
        if (!chunk.length) break;
        next = mp4boxFile.appendBuffer(toArrayBuffer(chunk, next));
      }
      if (!hasTelemetryTrack) return;
      // Then exactly the bytes of each telemetry sample the parser still lacks, so that memory
      // holds the telemetry and not the video around it.
      const track = mp4boxFile.getTrackById(telemetryTrackId);
      while (!finished && track.nextSample < track.samples.length) {
        const sample = track.samples[track.nextSample];
        const before = track.nextSample;
        if (sample.offset + sample.size > input.size) {
          throw failure('parseFailed', 'extract', 'Telemetry samples lie past the end of the file; the file may be incomplete.');
        }
        mp4boxFile.appendBuffer(toArrayBuffer(readAt(input, sample.offset, sample.size), sample.offset));
        if (!finished && track.nextSample === before) {
          throw failure('parseFailed', 'extract', 'A telemetry sample could not be read.');
        }
      }
    } catch (error) {
      feedFailure = error;
    }
  });

  // gpmf-extract never settles for some inputs (no telemetry track, samples beyond the end of a
  // truncated file); the feed above is synchronous, so once it returned the outcome is known.
  const pending = Symbol('pending');
  const outcome = await Promise.race([
    extraction.then(
      (value) => ({ value }),
      (error) => ({ error }),
    ),
    new Promise((resolve) => setImmediate(() => resolve(pending))),
  ]);
  finished = true;
  if (feedFailure) {
    if (feedFailure instanceof ToolFailure) throw feedFailure;
    throw failure('parseFailed', 'extract', String(feedFailure.message || feedFailure));
  }
  if (hasTelemetryTrack === false) throw noTelemetry();
  if (outcome === pending) {
    throw failure('parseFailed', 'extract', 'The telemetry samples could not be read; the file may be incomplete.');
  }
  if (outcome.error) {
    if (hasTelemetryTrack === null) {
      throw failure('missingMediaMetadata', 'probe', String(outcome.error.message || outcome.error));
    }
    throw failure('parseFailed', 'extract', String(outcome.error.message || outcome.error));
  }
  return outcome.value;
}

async function readGpmf(videoPath) {
  const input = openInput(videoPath);
  try {
    if (input.size === 0) throw failure('invalidInput', 'input', 'The file is empty.');
    if (isRawGpmf(input)) {
      // A raw stream carries no container timing: payloads are taken as 1001 ms apart and dates
      // come only from the GPS clock (see plausibleDateMs).
      return {
        rawData: readAt(input, 0, input.size),
        timing: { frameDuration: 1001 / 30000, start: new Date(0), samples: [{ cts: 0, duration: 1001 }] },
        raw: true,
      };
    }
    return await extractFromContainer(input);
  } finally {
    fs.closeSync(input.fd);
  }
}

// ---------------------------------------------------------------------------------------------
// Converting to the dataset

function roundTo(value, places) {
  const scale = 10 ** places;
  return Math.round(value * scale) / scale;
}

function finiteOrNull(value) {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

// Dates before 2000 come from a camera whose clock was never set (or from a raw stream without
// GPS time); they would mislead matching by absolute time, so they are left out.
function plausibleDateMs(date) {
  if (date == null) return null;
  const ms = new Date(date).getTime();
  return Number.isFinite(ms) && ms >= EARLIEST_PLAUSIBLE_DATE_MS ? ms : null;
}

function sampleObject(cts, value, dateMs) {
  const sample = { cts: roundTo(cts, 3), value };
  if (dateMs != null) sample.date = dateMs;
  return sample;
}

// Camera IMU order (vertical, lateral, longitudinal) to the frame of the gravity vector.
function cameraFrame(value) {
  return [value[1], value[0], value[2]];
}

function convertMotion(stream, reorder) {
  const samples = [];
  for (const sample of stream.samples || []) {
    const value = Array.isArray(sample.value) ? sample.value : null;
    if (!value || value.length < 3 || value.slice(0, 3).some((v) => finiteOrNull(v) === null)) continue;
    if (finiteOrNull(sample.cts) === null) continue;
    const xyz = reorder ? cameraFrame(value) : value.slice(0, 3);
    samples.push(sampleObject(sample.cts, xyz.map((v) => roundTo(v, 6)), plausibleDateMs(sample.date)));
  }
  return samples;
}

function gpsClockFields(dateMs) {
  if (dateMs == null) return [0, 0];
  const sinceEpoch = dateMs - GPS_EPOCH_DAYS_MS;
  const days = Math.floor(sinceEpoch / DAY_MS);
  return [days, roundTo((sinceEpoch - days * DAY_MS) / 1000, 3)];
}

function gpsSample(cts, dateMs, position, speeds, dop, fix) {
  const [lat, lon, alt] = position;
  if ([lat, lon, alt, cts].some((v) => finiteOrNull(v) === null)) return null;
  if (Math.abs(lat) > 90 || Math.abs(lon) > 180) return null;
  const [speed2d, speed3d] = speeds.map((v) => finiteOrNull(v) ?? 0);
  const value = [
    roundTo(lat, 8),
    roundTo(lon, 8),
    roundTo(alt, 3),
    roundTo(speed2d, 3),
    roundTo(speed3d, 3),
    ...gpsClockFields(dateMs),
    roundTo(finiteOrNull(dop) ?? 99.99, 2),
    finiteOrNull(fix) ?? 0,
  ];
  return sampleObject(cts, value, dateMs);
}

const gpsConverters = {
  // Already in the dataset's layout.
  GPS9(sample, dateMs) {
    const v = sample.value;
    return gpsSample(sample.cts, dateMs, v, [v[3], v[4]], v[7], v[8]);
  },
  // Precision is the dilution of precision × 100; fix is sticky per payload.
  GPS5(sample, dateMs) {
    const v = sample.value;
    const precision = finiteOrNull(sample.precision);
    return gpsSample(sample.cts, dateMs, v, [v[3], v[4]], precision === null ? null : precision / 100, sample.fix);
  },
  // A drone's receiver: [time s, lat, lon, alt, eph, epv, speed, course, fix, satellites].
  GPRI(sample, dateMs) {
    const v = sample.value;
    return gpsSample(sample.cts, dateMs, [v[1], v[2], v[3]], [v[6], v[6]], v[4], v[8]);
  },
};

function convertGps(key, stream) {
  const samples = [];
  for (const sample of stream.samples || []) {
    if (!Array.isArray(sample.value)) continue;
    const converted = gpsConverters[key](sample, plausibleDateMs(sample.date));
    if (converted) samples.push(converted);
  }
  return samples;
}

// The first device that carries a stream wins; the camera itself comes first in the stream.
function firstStream(telemetry, key) {
  for (const device of Object.values(telemetry || {})) {
    const stream = device && device.streams && device.streams[key];
    if (stream && Array.isArray(stream.samples) && stream.samples.length) return stream;
  }
  return null;
}

function buildDataset(telemetry, timing, raw) {
  let gps = [];
  for (const key of ['GPS9', 'GPS5', 'GPRI']) {
    const stream = firstStream(telemetry, key);
    if (stream) {
      gps = convertGps(key, stream);
      if (gps.length) break;
    }
  }
  const motion = (key, reorder) => {
    const stream = firstStream(telemetry, key);
    return stream ? convertMotion(stream, reorder) : [];
  };
  const streams = {
    gps,
    accl: motion('ACCL', true),
    gyro: motion('GYRO', true),
    grav: motion('GRAV', false),
    magn: motion('MAGN', false),
  };
  const durationSeconds = !raw && finiteOrNull(timing.videoDuration) !== null ? timing.videoDuration : 0;
  const frameDuration = finiteOrNull(timing.frameDuration);
  const frameRate = !raw && frameDuration && frameDuration > 0 ? 1 / frameDuration : 30;
  return {
    video: { duration: roundTo(durationSeconds, 6), frameRate: roundTo(frameRate, 6) },
    streams,
    source: 'gpmf',
  };
}

async function parseTelemetry(extracted) {
  const goproTelemetry = loadModule('gopro-telemetry');
  try {
    return await goproTelemetry(
      { rawData: extracted.rawData, timing: extracted.timing },
      { stream: ['ACCL', 'GYRO', 'GRAV', 'MAGN', 'GPS5', 'GPS9', 'GPRI'], repeatSticky: true },
    );
  } catch (error) {
    if (error instanceof RangeError && /memory|allocation/i.test(String(error.message))) {
      throw failure('outOfMemory', 'decode', String(error.message));
    }
    throw failure('parseFailed', 'decode', String((error && error.message) || error));
  }
}

// ---------------------------------------------------------------------------------------------
// Output

function writeAll(fd, text) {
  const buffer = Buffer.from(text, 'utf8');
  let done = 0;
  while (done < buffer.length) {
    try {
      done += fs.writeSync(fd, buffer, done, buffer.length - done);
    } catch (error) {
      if (error.code === 'EAGAIN') continue;
      throw systemFailure(error, 'serialize', 'fileSystemFailed');
    }
  }
}

// Streams the document in pieces so that an hour of 200 Hz samples never becomes one string.
function writeDataset(fd, dataset) {
  writeAll(fd, `{"video":${JSON.stringify(dataset.video)},"streams":{`);
  const names = Object.keys(dataset.streams);
  names.forEach((name, index) => {
    writeAll(fd, `${index ? ',' : ''}${JSON.stringify(name)}:[`);
    const samples = dataset.streams[name];
    const batch = 2000;
    for (let start = 0; start < samples.length; start += batch) {
      const piece = samples.slice(start, start + batch).map((sample) => JSON.stringify(sample));
      writeAll(fd, (start ? ',' : '') + piece.join(','));
    }
    writeAll(fd, ']');
  });
  writeAll(fd, `},"source":${JSON.stringify(dataset.source)}}\n`);
}

async function extract(videoPath) {
  const extracted = await readGpmf(videoPath);
  const telemetry = await parseTelemetry(extracted);
  const dataset = buildDataset(telemetry, extracted.timing, extracted.raw);
  if (!Object.values(dataset.streams).some((samples) => samples.length)) throw noTelemetry();
  writeDataset(process.stdout.fd, dataset);
}

async function exportRaw(videoPath, outputPath) {
  const extracted = await readGpmf(videoPath);
  if (!extracted.rawData || !extracted.rawData.length) throw noTelemetry();
  let fd = null;
  try {
    fd = fs.openSync(outputPath, 'w', 0o644);
    let done = 0;
    while (done < extracted.rawData.length) {
      done += fs.writeSync(fd, extracted.rawData, done, extracted.rawData.length - done);
    }
    fs.fsyncSync(fd);
    fs.closeSync(fd);
  } catch (error) {
    // A partial copy is worse than none.
    if (fd !== null) {
      try {
        fs.closeSync(fd);
      } catch (ignored) {
        // already closed
      }
    }
    try {
      fs.unlinkSync(outputPath);
    } catch (ignored) {
      // nothing was written
    }
    throw systemFailure(error, 'publish', 'fileSystemFailed');
  }
}

function reportFailure(error, plain) {
  const message = String((error && error.message) || error || 'Telemetry extraction failed.');
  if (plain) {
    process.stderr.write(`${message}\n`);
    return;
  }
  if (!(error instanceof ToolFailure)) {
    // An unexpected error: its stack first (for the log), then the failure line.
    process.stderr.write(`${(error && error.stack) || message}\n`);
  }
  const fields = error instanceof ToolFailure ? error.fields : { reason: 'processFailed', stage: 'runtime' };
  process.stderr.write(`${JSON.stringify({ error: true, ...fields, message })}\n`);
}

async function main(argv) {
  const exportMode = argv[0] === '--export-raw';
  try {
    if (exportMode) {
      if (argv.length !== 3) throw failure('invalidInput', 'input', 'Usage: extract_telemetry.cjs --export-raw <video> <output>');
      await exportRaw(argv[1], argv[2]);
    } else {
      if (argv.length !== 1) throw failure('invalidInput', 'input', 'Usage: extract_telemetry.cjs <video>');
      await extract(argv[0]);
    }
    return 0;
  } catch (error) {
    reportFailure(error, exportMode);
    return 1;
  }
}

main(process.argv.slice(2)).then((code) => {
  process.exitCode = code;
});
