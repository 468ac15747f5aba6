#!/usr/bin/env python3
"""sink_capture_test.py BUILD_DIR PULSE_FOLDER

The A2DP sink graph's tone, recorded from the "Speakers" monitor of the private PulseAudio
server: qxaudio_tests runs the graph and steps through it as this script asks (through files
in a folder of its own): playing, at -100 dB, at 0 dB again. Wine's waveIn capture runs at a
small fraction of real time here, so nothing is judged by elapsed time: the script waits for
samples to arrive (deadlines only a fault reaches) and checks the tone's frequency from the
recorded samples themselves (zero crossings within the sounding runs, at the recording's
rate). The recording is kept as BUILD_DIR/artifacts/a2dp_sink_capture.wav.
"""
import array
import os
import signal
import subprocess
import sys
import tempfile
import time
import wave

RATE = 48000
THRESHOLD = 300          # a sample above this magnitude sounds
TONE = 2000.0
DEADLINE = 200.0         # seconds; only a fault reaches it


class Recording:
    """The monitor's samples as parec appends them to its file."""

    def __init__(self, path):
        self.path = path
        self.data = array.array("h")
        self.read = 0

    def update(self):
        with open(self.path, "rb") as f:
            f.seek(self.read)
            raw = f.read()
        raw = raw[: len(raw) // 2 * 2]
        self.read += len(raw)
        self.data.frombytes(raw)
        return len(self.data)


def sounding(data):
    return sum(1 for v in data if abs(v) > THRESHOLD)


def frequency(data):
    """The tone's frequency over the sounding runs: half the sign changes per second of
    those runs' samples (silence between runs, where the capture lagged, is left out)."""
    crossings = 0
    length = 0
    run = []
    quiet = 0

    def close():
        nonlocal crossings, length, run
        if len(run) > RATE // 500:  # a run shorter than a millisecond tells nothing
            crossings += sum(1 for a, b in zip(run, run[1:]) if (a < 0) != (b < 0))
            length += len(run)
        run = []

    for v in data:
        if abs(v) > THRESHOLD:
            quiet = 0
            run.append(v)
        elif run:
            quiet += 1
            run.append(v)
            # a sine passes zero quickly; a pause longer than a cycle ends the run
            if quiet > RATE // int(TONE) * 2:
                run = run[: len(run) - quiet]
                close()
                quiet = 0
    close()
    return (crossings / 2.0) * RATE / length if length else 0.0, length


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > end:
            raise SystemExit(f"timed out waiting for {what}")
        time.sleep(0.2)


def main():
    build, pulse = sys.argv[1], sys.argv[2]
    top = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
    env = dict(os.environ, PULSE_SERVER=f"unix:{pulse}/native")
    steps = tempfile.mkdtemp(prefix="sink-capture-")
    env["VLT_CAPTURE_STEPS"] = steps
    raw = os.path.join(steps, "speakers.raw")
    rec = Recording(raw)
    recorder = graph = None
    try:
        with open(raw, "wb") as out:
            recorder = subprocess.Popen(["parec", "-d", "speakers.monitor", "--format=s16le", f"--rate={RATE}",
                                         "--channels=1", "--latency-msec=20"], stdout=out, env=env)
        graph = subprocess.Popen([os.path.join(top, "scripts", "wine-run.sh"), build,
                                  os.path.join(build, "bin", "qxaudio_tests.exe"),
                                  "--gtest_filter=PulseDevices.TheSinkGraphPlaysItsToneAsTheScriptAsks"],
                                 cwd=os.path.join(build, "bin"), env=env, start_new_session=True)

        def step(name, answer):
            with open(os.path.join(steps, name), "w") as f:
                f.write(name)
            wait_for(lambda: os.path.exists(os.path.join(steps, answer)) or graph.poll() is not None, answer)
            if graph.poll() is not None:
                raise SystemExit(f"the graph's program ended before answering {name}")
            return rec.update()

        wait_for(lambda: os.path.exists(os.path.join(steps, "running")) or graph.poll() is not None, "the graph")
        if graph.poll() is not None:
            raise SystemExit("the graph did not run")
        begin = rec.update()
        # a tenth of a second of tone: 200 cycles
        wait_for(lambda: rec.update() and sounding(rec.data[begin:]) >= RATE // 10, "the tone on the Speakers monitor")
        muted_at = step("mute", "muted")
        # what the renderer had queued before the volume changed still plays: judge from half a
        # second of the monitor after it, for two seconds of the monitor's own clock
        quiet_from = muted_at + RATE // 2
        wait_for(lambda: rec.update() >= quiet_from + 2 * RATE, "two seconds of the muted monitor")
        muted_sound = sounding(rec.data[quiet_from: quiet_from + 2 * RATE])
        unmuted_at = step("unmute", "unmuted")
        wait_for(lambda: rec.update() and sounding(rec.data[unmuted_at:]) >= RATE // 20, "the tone again after unmuting")
        step("stop", "stop")
        graph.wait(timeout=DEADLINE)
        graph_rc = graph.returncode
    finally:
        # the graph's program runs in a session of its own: end the whole of it (wine-run.sh and
        # the program it started)
        if graph and graph.poll() is None:
            os.killpg(graph.pid, signal.SIGTERM)
            try:
                graph.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(graph.pid, signal.SIGKILL)
                graph.wait()
        if recorder and recorder.poll() is None:
            recorder.terminate()
            recorder.wait(timeout=20)

    rec.update()
    data = rec.data
    os.makedirs(os.path.join(build, "artifacts"), exist_ok=True)
    with wave.open(os.path.join(build, "artifacts", "a2dp_sink_capture.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(data.tobytes())
    tone, length = frequency(data[begin:muted_at])
    print(f"tone {tone:.0f} Hz over {length} sounding samples; {muted_sound} sounding samples while muted; "
          f"graph exit {graph_rc}")
    for name in os.listdir(steps):
        os.remove(os.path.join(steps, name))
    os.rmdir(steps)
    ok = graph_rc == 0 and abs(tone - TONE) <= TONE * 0.02 and muted_sound == 0
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
