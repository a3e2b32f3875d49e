// What the checks of run.mcap share: the zstd codec, a run's files as read, the reader's access
// to the file, and a tally of failed checks.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";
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
  return {
    bytes,
    readable: {
      size: async () => BigInt(bytes.length),
      read: async (offset, size) => bytes.subarray(Number(offset), Number(offset + size)),
    },
    trace: lines("trace.csv").slice(1).map((row) => row.split(",").map(Number)),
    captureLines: lines("capture.jsonl"),
    logLines: lines("log.txt"),
    lines,  // any other file of the run, line by line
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
