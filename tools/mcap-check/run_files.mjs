// What the checks of run.mcap share: the zstd codec, a run's files as read, the reader's access
// to the file, and a tally of failed checks.
import { createRequire } from "node:module";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

const require = createRequire(import.meta.url);
const zstd = require("@foxglove/wasm-zstd");
await zstd.isLoaded;

export const decompressHandlers = {
  zstd: (buffer, size) => zstd.decompress(buffer, Number(size)),
};

// run.mcap and the files it is checked against, from the run's output directory.
export function readRun(dir) {
  const bytes = readFileSync(join(dir, "run.mcap"));
  const lines = (name) =>
    readFileSync(join(dir, name), "utf8").split("\n").filter((l) => l !== "");
  const trace = lines("trace.csv").slice(1).map((row) => row.split(",").map(Number));
  // body.csv by column name, one object per row, for a run on a simulated body.
  const body = existsSync(join(dir, "body.csv"))
    ? (() => {
        const [header, ...rows] = lines("body.csv");
        const names = header.split(",");
        return rows.map((row) => Object.fromEntries(row.split(",").map((v, i) => [names[i], Number(v)])));
      })()
    : null;
  return {
    bytes,
    readable: {
      size: async () => BigInt(bytes.length),
      read: async (offset, size) => bytes.subarray(Number(offset), Number(offset + size)),
    },
    trace,
    body,
    // What each joint state shows: the trace's commands, or the body's state at each frame's end.
    shown: body
      ? body.map((row) => ({ time: row.time_ms, angles: Array.from({ length: 12 }, (_, j) => row[`q${j}`]) }))
      : trace.map((row) => ({ time: row[1], angles: row.slice(4) })),
    captureLines: lines("capture.jsonl"),
    logLines: lines("log.txt"),
  };
}

let failures = 0;
export function check(ok, what) {
  if (!ok) {
    console.error(`FAIL ${what}`);
    failures++;
  }
}

// Ends the process with status 1 when any check failed.
export function exitOnFailures() {
  if (failures > 0) {
    process.exit(1);
  }
}
