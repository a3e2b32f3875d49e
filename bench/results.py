#!/usr/bin/env python3
"""Runs the benchmark programs and writes their table, each row beside its floor with the
ratio and the goal, as Markdown into bench/RESULTS.md together with a description of the machine.

Usage: results.py BUILD_DIR [OUTPUT]"""
import datetime
import json
import os
import platform
import subprocess
import sys
import tempfile


def run(binary, *options):
    """Each benchmark's median of eleven runs, by its own name (and each aggregate by its full
    name). One run of a benchmark on a shared machine can be off by half, and the machine's speed
    drifts from one stretch of time to the next: the runs of a program's benchmarks are
    interleaved in random order, so a floor and what it is set against are sampled over the same
    stretches."""
    return run_once(binary, "--benchmark_repetitions=11",
                    "--benchmark_enable_random_interleaving=true",
                    "--benchmark_report_aggregates_only=true", *options)


def run_once(binary, *options):
    """Each benchmark of one run, by its name."""
    out = subprocess.run([binary, "--benchmark_format=json", *options], check=True,
                         capture_output=True, text=True).stdout
    benchmarks = json.loads(out)["benchmarks"]
    result = {b["name"]: b for b in benchmarks}
    result.update({b["run_name"]: b for b in benchmarks if b.get("aggregate_name") == "median"})
    return result


def ns(bench):
    """CPU time per iteration in ns: other programs load this machine, wall time would count them."""
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[bench["time_unit"]]
    return bench["cpu_time"] * scale


def wall_ns(bench):
    """Wall time per iteration in ns, for work shared between processes."""
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[bench["time_unit"]]
    return bench["real_time"] * scale


# The start/stop cycles of the long run whose peak memory is set against one start's.
MOST_STARTS = 1000


def peak_rss_kib(build, starts):
    """The peak resident memory of one whole run with all its files, in KiB, started by a small
    program of its own (a process started from here would count this interpreter's memory)."""
    quadsim = os.path.join(build, "host", "quadsim", "quadsim")
    with tempfile.TemporaryDirectory() as out:
        probe = subprocess.run([os.path.join(build, "bench", "quadsim_peak_memory"), quadsim,
                                "--starts", str(starts), "--out", out],
                               capture_output=True, text=True)
        if probe.returncode != 0:
            raise RuntimeError(f"quadsim --starts {starts} exited {probe.returncode}")
        return int(probe.stdout.splitlines()[-1])


def show(value):
    if value >= 1e6:
        return f"{value / 1e6:,.2f} ms"
    if value >= 1e4:
        return f"{value / 1e3:,.1f} µs"
    return f"{value:,.0f} ns"


def machine():
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    memory = next(int(line.split()[1]) for line in open("/proc/meminfo")
                  if line.startswith("MemTotal"))
    compiler = subprocess.run(["c++", "--version"], capture_output=True,
                              text=True).stdout.splitlines()[0]
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    return (f"{cpu}, {os.cpu_count()} cores, {memory / 2**20:.0f} GiB; "
            f"{platform.system()} {platform.release()}; {compiler}; "
            f"load average {load} when measured")


# Why the rows that miss their goal miss it: what the measured side does that its floor does not.
NOTES = [
    "**Motion step.** The timed step does more than its floor. Besides the object computing its "
    "192 values (the same arithmetic per value as the floor, in a loop as tight as the floor's, "
    "plus each joint's info record written and its block's offset checked), the ready report is "
    "delivered into the object, its subject takes back the returned token and commits the unit, "
    "the notify goes out through the kernel, and the effector checks the whole record and copies "
    "the 192 angles into its ring, 12 tracks turned into 16 frames, in one pass. Counted in "
    "instructions (callgrind, inside the timed step, one steady step of about 4,330 against one "
    "floor iteration of about 1,780): frame writing about 1,790, the object's ready handling, "
    "token bookkeeping and unit about 690 and its Send of the notify through the gate about 200, "
    "the effector about 1,290 (its pass over the tracks about 60 a track, the region's attach "
    "and detach, which the capture records, and its retry timer stopped), the kernel's two "
    "deliveries, the frame tick's end and the benchmark's own timer about 350. This stop took "
    "out a copy of each timer's tick before it runs (two calls of its manager), the copy of the "
    "whole 224-byte notify batch for its one entry, and the Send's own call inside the gate (now "
    "inline); the step measured about 2.2 to 2.3 times the floor against 2.3 before, side by "
    "side. The frames are what they must be: divisions the bytes depend on, one per value as in "
    "the floor, which bound the floor's time too; storing two frames at once would need the "
    "frame's second word written, which this system never writes (tried: with that word kept by "
    "reading it back, the loop was no faster). Without the effector's check and copy at all "
    "(tried last stop) the step measured about twice the floor, so the goal would need the "
    "object's ready handling, the kernel's Send and deliveries and the effector to shrink "
    "together; what is left is a check the record needs, the token's bookkeeping, the copy, or "
    "a captured event, each a few per cent of the step.",
    "**Steady allocations.** None on either side: the record of played frames is reserved for "
    "its whole capacity when the effector is made (its pages are touched only as frames are "
    "recorded). Whole cycles still count about 12 a cycle: the log lines of the ready reports "
    "repeated after each motion has ended and of giving up, which stay as they are.",
    "**Whole run with trace, capture, plot and log.** Its floors row sets it against the motion "
    "alone together with the very bytes of its four files written to the same file system, each "
    "file made anew as the run makes it: those floors alone are about 2.5 times the motion, so "
    "4× leaves the run about one and a half motions for everything else. Timed inside the "
    "benchmark's runs (docs/profiling.md) the file system's calls take about 260 µs of 710: the "
    "previous run's files unlinked, the new ones made, filled and closed, and trace and plot "
    "renamed into place from their .part names (about 25 µs, the one call beyond the floor's, "
    "kept so that a file under its own name is always whole); the motion with its capture "
    "lines about 250 µs; the trace's and plot's text about 140 µs; the settings, the streams' "
    "last writes and the summary about 60 µs. Since the stop began the settings of a plain run "
    "are read straight from the settings' table (the command-line parser, built only for other "
    "words, had cost about as long as the motion), each plot point's height comes from "
    "precomputed factors and is printed from a table, worked out the exact way (three "
    "divisions) only next to a rounding boundary, the trace's numbers come from two lookups of "
    "four digits, the capture's lines are made in place with their data turned into hex four "
    "bytes at a time, and trace and plot go to their files in blocks of over 64 KiB without a "
    "second copy (two write calls each). What is left over the floors is the making of the "
    "trace's and plot's 220 KB of text, under a nanosecond a byte, and the capture's part of "
    "the motion. "
    "None of the files is gathered whole in memory, none is synced, and only a real-time run "
    "flushes the capture a line at a time, on purpose.",
    "**Whole run.** The motion alone no longer makes or removes a directory in its timing, so "
    "these rows are set against the motion itself. What the whole run adds is its files' "
    "content, made after the motion from what the run kept, and the byte floor (the same bytes "
    "written again, run.mcap's chunks compressed as the recording compresses them) takes about "
    "three eighths of it: zstd about three tenths of the run, the file system about an eighth. "
    "The rest, in perf's profile (docs/profiling.md): decoding the capture into the JSON "
    "library's values, once for run.mcap and the page, about a sixth; /tf's text, a transform for "
    "every link at every frame, about an eighth (its rotations made again whenever a joint moved, "
    "their numbers through the library's own conversion unless their text is remembered); the "
    "page about a fifteenth; joint states and commands about a fifteenth; the CRCs and the "
    "capture's messages about a twentieth. Every message made many times is written as text, byte "
    "for byte the library's dump (doubles through its own conversion: std::to_chars would change "
    "the bytes; radians from micro-radians by their digits where those are the library's text), "
    "built in buffers and copied whole. Within 1.3× of the floor the content would have to cost "
    "less than a third of compressing it; what is left is the number conversions the bytes "
    "depend on, the decoded capture's trees, and the copying of 2.9 MB of text.",
    "**Peak memory.** Every file is written as it is made (run.mcap a chunk at a time, the page "
    "as the capture is read back, trace and plot through a block), and the files made after the "
    "motion read back what they take from the run: the capture and the log's lines from their "
    "files, the recorded frames (and, once a joint was left behind, where the joints stood; with "
    "--physics the body's rows) from a spool that keeps the latest 1,024 in memory and the "
    "earlier ones in an unnamed file in the output directory, read back a block at a time. No "
    "record of the run is kept whole in memory: the peak is about 7.2 MiB at one start, 7.4 MiB "
    "at 10, 7.9 MiB at 100, 8.1 MiB at 1,000 and 8.4 MiB at 10,000 (12.1 MiB at 1,000 while the "
    "frames were kept in memory; with --physics 16 MiB at 100 starts, 45 MiB then). What "
    "still grows is small: up to the record's 65,536 frames (84 starts), the recording's index "
    "of the command vectors (about 70 bytes a vector, 4,096 of them); with every start, "
    "run.mcap's index of each 512 KiB chunk for its summary (about 100 bytes a chunk, 587 chunks "
    "at 1,000 starts) and the log's line times (8 bytes a line). Each run is started by a small "
    "program that forks it: started from this script, a run's peak had counted the "
    "interpreter's own 14 MiB.",
    "**Start-up.** quadsim links no DDS library (a --dds run is handed to quadsim-dds), loads "
    "MuJoCo only for --physics and has the C++ runtime and zstd linked in, so the loader maps "
    "only libm and libc besides the program and resolves few symbols; `--help` alone is made "
    "from the settings' table without building the parser. What is left over an empty program "
    "is the C++ runtime's own start (iostream and the locale, about 140 µs in a program of its "
    "own), libm (about 80 µs) and the program's pages faulted in and torn down. A program just "
    "written by the linker starts about 100 µs slower than a copy of the same file (as the page "
    "cache holds it: the copy takes fewer page faults); this row times the linker's "
    "file.",
    "**Kernel Send + deliver.** The floor copies the message into the next slot of its ring and "
    "out to the receiver through a pointer, the same function the kernel's built-in sink calls, "
    "all of it inlined into the benchmark's loop. The kernel makes the same copy and call and, "
    "for each message, also counts the gate use for the fault plan; checks that the target "
    "exists, is not aborted and has the entry (a virtual call into the object, which only the "
    "object can answer), the size, the lifecycle rule and the FIFO's room; numbers the message; "
    "zeroes what the message before left inside the 256-byte minimum an entry may read; checks "
    "whether a capture is written; and on delivery checks the target is not busy, marks and "
    "clears its running entry, checks for an unanswered request and suspended waits, and gives "
    "the slot back. None of it allocates, searches a map or builds a string. This stop the Send "
    "went inline whole into the gates that send (it had been a call of its own, six registers "
    "saved and restored), and a message of 16 to 32 bytes (a notify, a ready report) is copied "
    "by two inline 16-byte moves instead of the library's call, which first works out the "
    "size's class: about 160 instructions a message with the benchmark's loop (callgrind; 200 "
    "before) against the floor's 36, and 2.2 to 2.4 times the floor at 32 bytes against 2.9 to "
    "3.0 before, side by side. At a few nanoseconds a message these rows move by a nanosecond or "
    "two from run to run, a fifth of the floor. At 4096 bytes, where the copy dominates, the "
    "library's copy (the string-move instruction on this machine) runs some twenty times slower "
    "when the slot's buffer lies just past the message within a 4 KiB page, as it came to lie "
    "after the smaller sizes in one process (1.4 to 2.1 µs against 70 ns); a large message at "
    "such a distance is now copied in 64-byte pieces (1.2 to 1.7 times the floor, whose ring "
    "never meets that case).",
    "**Small rows.** Rows of a few nanoseconds (the pooled region, the allocator) move by a "
    "nanosecond or two from run to run; a ratio near its goal can fall either side of it.",
]


def main():
    build = sys.argv[1]
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__),
                                                                 "RESULTS.md")
    motion_bench = os.path.join(build, "bench", "quadsim_motion_bench")
    motion = run(motion_bench, "--benchmark_filter=-BM_RealTimeLateness")
    # Paced motions are counted over all their frames together, in one run of their own.
    paced = run_once(motion_bench, "--benchmark_filter=BM_RealTimeLateness")
    objects = run(os.path.join(build, "bench", "quadsim_object_bench"))
    kernel = run(os.path.join(build, "bench", "quadsim_bench"))
    isolation = run(os.path.join(build, "bench", "quadsim_isolation_bench"))
    start_up = run(os.path.join(build, "bench", "quadsim_start_up_bench"))
    physics = run(os.path.join(build, "bench", "quadsim_physics_bench"))

    rows = []

    def row(what, measured, floor, goal, met, note=""):
        rows.append((what, measured, floor, goal,
                     "—" if met is None else "yes" if met else "**no**", note))

    step = motion["BM_MotionStep/timed/iterations:80"]
    counted = motion["BM_MotionStep/allocations/iterations:80"]
    bare = ns(motion["BM_BareFrameComputation"])
    alone = step["step_median_ns"]
    row("one steady motion step through the host, timed from the end of the frame tick that "
        "sent the ready report (with the token of the vector before) to the end of what the "
        "report set off: its delivery, the vector computed and written, its notify sent and "
        "delivered, the effector's check and copy into its ring (wall clock, median of "
        f"{step['timed_steps']:,.0f} steps, each less one read of the clock, "
        f"{step['clock_read_ns']:.0f} ns; the frame ticks, the report's Send among them, are "
        "not timed) vs its 192 frame values as plain code",
        show(alone), show(bare), "≤ 2.0×", alone <= 2 * bare,
        f"{alone / bare:.1f}× (mean {step['step_ns'] / bare:.1f}×)")
    steps_per_cycle = step["steps_per_cycle"]
    with_plays = ns(step) / steps_per_cycle
    row("the same step with its 16 frames played, one virtual-clock tick each (a cycle's CPU "
        f"time over its {steps_per_cycle:.0f} steps, start and stop included) vs the same",
        show(with_plays), show(bare), "no goal of its own", None, f"{with_plays / bare:.1f}×")
    steady_host = counted["steady_host_allocs_per_step"]
    steady_object = counted["steady_object_allocs_per_step"]
    row("heap allocations per steady step (second to last vector of each cycle), object side / "
        "host side",
        f"{steady_object:.2f} / {steady_host:.4f}", "0 / 0", "0 / 0",
        steady_object == 0 and steady_host == 0,
        f"whole cycles: {counted['object_allocs_per_step']:.2f} / "
        f"{counted['host_allocs_per_step']:.2f}")
    alone = ns(motion["BM_MotionAlone"])
    for name, what, goal in (("trace_capture_plot_log", "trace, capture, plot and log", 4),
                             ("all_files", "all its files", 15)):
        whole = motion[f"BM_WholeRun/{name}"]
        row(f"whole quadsim run with {what} ({whole.get('label', '')}) vs the motion alone (no "
            "directory made or removed in its timing)",
            show(ns(whole)), show(alone), f"≤ {goal}×", ns(whole) <= goal * alone,
            f"{ns(whole) / alone:.1f}×")
    whole = ns(motion["BM_WholeRun/trace_capture_plot_log"])
    floor = motion["BM_ByteFloor/trace_capture_plot_log"]
    row("whole quadsim run with trace, capture, plot and log vs its floors: the motion alone "
        f"and its files' very bytes ({floor['bytes'] / 1e3:.0f} KB, each file made anew, "
        f"{show(ns(floor))}) written to the same file system",
        show(whole), show(alone + ns(floor)), "no goal of its own", None,
        f"{whole / (alone + ns(floor)):.1f}× (the floors: {(alone + ns(floor)) / alone:.1f}× "
        "the motion alone)")
    whole = ns(motion["BM_WholeRun/all_files"])
    floor = motion["BM_ByteFloor/all_files"]
    row(f"whole quadsim run with all its files vs its bytes' floor (the same "
        f"{floor['bytes'] / 1e6:.2f} MB, run.mcap's chunks compressed again as it compresses "
        "them, written to the same file system)",
        show(whole), show(ns(floor)), "≤ 1.3×", whole <= 1.3 * ns(floor),
        f"{whole / ns(floor):.1f}×")
    levels = {level: motion[f"BM_ChunkCompression/{level}"] for level in (1, 2, 3)}
    row("run.mcap's chunks (" + f"{levels[1]['uncompressed_bytes'] / 1e6:.2f} MB of records) "
        "compressed at zstd level 1 / 2 / 3: time, and size in KB",
        " / ".join(show(ns(levels[level])) for level in (1, 2, 3)), "—", "the level used is "
        "the fastest and smallest", None,
        " / ".join(f"{levels[level]['compressed_bytes'] / 1e3:.0f} KB" for level in (1, 2, 3)))
    rss = {starts: peak_rss_kib(build, starts) for starts in (1, MOST_STARTS)}
    row(f"peak resident memory of a run with all files, --starts {MOST_STARTS} vs --starts 1",
        f"{rss[MOST_STARTS] / 1024:.1f} MiB", f"{rss[1] / 1024:.1f} MiB", "≤ 1.25×",
        rss[MOST_STARTS] <= 1.25 * rss[1], f"{rss[MOST_STARTS] / rss[1]:.2f}×")
    help_ns = wall_ns(start_up["BM_StartUp/quadsim_help/real_time_median"])
    empty_ns = wall_ns(start_up["BM_StartUp/empty_program/real_time_median"])
    row("`quadsim --help` started and waited for vs a C++ program that does nothing (wall time)",
        show(help_ns), show(empty_ns), "≤ 2×", help_ns <= 2 * empty_ns,
        f"{help_ns / empty_ns:.1f}×")
    for size in (100, 1008, 5000):
        unit = ns(objects[f"BM_UnitAllocateRelease/{size}"])
        floor = ns(objects[f"BM_MallocFree/{size}"])
        row(f"unit allocator AllocateUnit + ReleaseUnit, {size} B, vs malloc/free",
            show(unit), show(floor), "≤ 1×", unit <= floor, f"{unit / floor:.1f}×")
    region = ns(objects["BM_RegionNewRelease/100"])
    floor = ns(objects["BM_RegionMallocFree/100"])
    row("pooled RCRegion of 100 B, new + Release, vs malloc/free of descriptor and data",
        show(region), show(floor), "≤ 1×", region <= floor, f"{region / floor:.1f}×")
    distinct = ns(objects["BM_UnitsOfDistinctLengths"]) / 120
    floor = ns(objects["BM_MallocOfDistinctLengths"]) / 120
    row("unit allocator with 120 distinct released lengths, per unit, vs malloc/free",
        show(distinct), show(floor), "≤ 1×, constant", distinct <= floor,
        f"{distinct / floor:.1f}×")
    for size in (32, 224, 4096):
        send = ns(kernel[f"BM_SendAndDeliver/{size}"])
        floor = ns(kernel[f"BM_RingQueueSendAndDeliver/{size}"])
        row(f"kernel Send + deliver, {size} B, vs a preallocated ring queue",
            show(send), show(floor), "≤ 2×", send <= 2 * floor, f"{send / floor:.1f}×")
    per = {n: ns(objects[f"BM_NotifyObservers/{n}"]) / n for n in (1, 4, 16, 64)}
    row("notify to N observers, per observer (N = 1 / 4 / 16 / 64)",
        " / ".join(show(per[n]) for n in (1, 4, 16, 64)), show(per[1]) + " (N = 1)",
        "flat to 64", per[64] <= 1.2 * per[1], f"{per[64] / per[1]:.2f}× at 64")
    late = next(b for name, b in paced.items() if name.startswith("BM_RealTimeLateness"))
    row(f"real-time mode, lateness of each played frame over all frames of {late['runs']:.0f} "
        f"paced motions ({late['frames']:,.0f} frames of 2 ms), median / p99 / max",
        f"{late['median_us']:.0f} / {late['p99_us']:.0f} / {late['max_us']:.0f} µs", "—",
        "≤ 20 / ≤ 60 µs (max reported)", late["median_us"] <= 20 and late["p99_us"] <= 60,
        f"max {late['max_us']:.0f} µs")

    # One crossing is a round trip to the other process and back: wall time, on both sides.
    crossing = wall_ns(isolation["BM_IsolatedKernelCrossing/real_time_median"]) / 1000
    trip = wall_ns(isolation["BM_PlainSocketpairRoundTrip/real_time_median"]) / 1000
    row("isolated object, one kernel crossing (a gate call from its process, answered by the "
        "kernel's; wall time, both processes on one CPU) vs a plain socketpair round trip of the "
        "same frame",
        show(crossing), show(trip), "≤ 1.5×", crossing <= 1.5 * trip, f"{crossing / trip:.2f}×")
    isolated = isolation["BM_WholeStanceMotionIsolated/real_time_median"]
    faster = isolated["motion_ms"] * 1e6 / wall_ns(isolated)
    row("whole stance motion isolated (StanceDrill in its own process, on the kernel's CPU; "
        "trace, capture, plot and log written to memory; wall time) vs the robot time of its "
        "played frames",
        show(wall_ns(isolated)), f"{isolated['motion_ms'] / 1000:.2f} s", "≥ 500× faster", faster >= 500,
        f"{faster:,.0f}× faster")

    whole = motion["BM_WholeRun/physics"]
    bare = ns(physics["BM_BareMujocoSteps"])
    row("whole --physics motion through the host (kernel, object, effector, body; trace, capture, "
        "plot, log and body.csv written) vs MuJoCo's own mj_step loop on the same model for the "
        "same 6,272 steps, no host",
        show(ns(whole)), show(bare), "≤ 1.3×", ns(whole) <= 1.3 * bare, f"{ns(whole) / bare:.2f}×")
    robot_ms = physics["BM_BareMujocoSteps"]["robot_ms"]
    faster = robot_ms * 1e6 / ns(whole)
    row("whole --physics motion vs the robot time it simulates",
        show(ns(whole)), f"{robot_ms / 1000:.2f} s", "≥ 20× faster", faster >= 20,
        f"{faster:,.0f}× faster")

    lines = [
        "# Benchmark results",
        "",
        f"Generated by `make bench` on {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC.",
        "",
        f"Machine: {machine()}.",
        "",
        "Times are CPU time per operation (wall time where a row says so), each the median of "
        "eleven runs of its benchmark, interleaved with the runs of the others (other work on "
        "the machine inflates wall time, and absolute times vary from run to run); the ratios "
        "are the goals.",
        "",
        "| what | measured | floor or alternative | ratio | goal | met |",
        "|---|---|---|---|---|---|",
    ]
    for what, measured, floor, goal, met, note in rows:
        lines.append(f"| {what} | {measured} | {floor} | {note} | {goal} | {met} |")
    lines += ["", "## Where a row misses, and why", ""] + [f"- {note}" for note in NOTES]
    text = "\n".join(lines) + "\n"
    with open(output, "w") as f:
        f.write(text)
    print(text)


if __name__ == "__main__":
    main()
