"""What the audio checks share: a private PulseAudio server of the check's own
(pulse_audio_server.sh in BUILD_DIR/pulse-NAME), sink monitors recorded with parec, a test
program under Wine stepped through files, and the tone judged from the recorded samples.

Wine's capture runs below real time, so nothing is judged by elapsed time: a check waits for
samples to arrive (deadlines only a fault reaches) and finds the tone's frequency from the
samples themselves (zero crossings within the sounding runs, at the recording's rate).
"""
import array
import os
import shutil
import signal
import subprocess
import tempfile
import time
import wave

RATE = 48000
THRESHOLD = 300          # a sample above this magnitude sounds
DEADLINE = 200.0         # seconds; only a fault reaches it
TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SERVER = os.path.join(TOP, "testing", "scripts", "pulse_audio_server.sh")


def wait_for(condition, what):
    end = time.monotonic() + DEADLINE
    while not condition():
        if time.monotonic() > end:
            raise SystemExit(f"timed out waiting for {what}")
        time.sleep(0.2)


def sounding(data):
    return sum(1 for v in data if abs(v) > THRESHOLD)


def peak(data):
    return max((abs(v) for v in data), default=0)


def frequency(data, tone):
    """The tone's frequency over the sounding runs: half the sign changes per second of
    those runs' samples (silence between runs, where the capture lagged, is left out), and
    the number of samples it was measured over."""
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
            # a sine passes zero quickly; a pause longer than two cycles ends the run
            if quiet > RATE // int(tone) * 2:
                run = run[: len(run) - quiet]
                close()
                quiet = 0
    close()
    return ((crossings / 2.0) * RATE / length if length else 0.0), length


class Recording:
    """One sink's monitor as parec appends it to a file."""

    def __init__(self, sink, folder, env):
        self.sink = sink
        self.path = os.path.join(folder, sink + ".raw")
        self.data = array.array("h")
        self.read = 0
        with open(self.path, "wb") as out:
            self.process = subprocess.Popen(["parec", "-d", sink + ".monitor", "--format=s16le", f"--rate={RATE}",
                                             "--channels=1", "--latency-msec=20"], stdout=out, env=env)

    def update(self):
        with open(self.path, "rb") as f:
            f.seek(self.read)
            raw = f.read()
        raw = raw[: len(raw) // 2 * 2]
        self.read += len(raw)
        self.data.frombytes(raw)
        return len(self.data)

    def sounding_since(self, at):
        self.update()
        return sounding(self.data[at:])

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=20)
        self.update()

    def keep(self, build, name):
        """The recording as BUILD_DIR/artifacts/NAME."""
        os.makedirs(os.path.join(build, "artifacts"), exist_ok=True)
        with wave.open(os.path.join(build, "artifacts", name), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(self.data.tobytes())


class Session:
    """A check's server, recordings and stepped program; ends all of them on leaving."""

    def __init__(self, build, name, sinks, server_options=()):
        """`sinks`: each sink's monitor to record, and the artifact its recording is kept as
        (BUILD_DIR/artifacts/NAME), whatever the check's outcome; `server_options`: what
        pulse_audio_server.sh takes after its folder."""
        self.build = build
        self.server_options = list(server_options)
        self.pulse = os.path.join(build, "pulse-" + name)
        self.sinks = sinks
        self.steps = tempfile.mkdtemp(prefix=name + "-")
        # the clients' cookie and runtime folders are the server's own, never the user's home
        self.env = dict(os.environ, PULSE_SERVER=f"unix:{self.pulse}/native", PULSE_RUNTIME_PATH=f"{self.pulse}/runtime",
                        PULSE_COOKIE=f"{self.pulse}/cookie", VLT_CAPTURE_STEPS=self.steps)
        self.program = None
        self.recordings = {}

    def __enter__(self):
        subprocess.run([SERVER, "start", self.pulse] + self.server_options, check=True)
        try:
            for sink in self.sinks:
                self.recordings[sink] = Recording(sink, self.steps, self.env)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def start(self, program, test):
        """The test program's one case under Wine; it answers "running" when its graphs run."""
        self.program = subprocess.Popen([os.path.join(TOP, "scripts", "wine-run.sh"), self.build,
                                         os.path.join(self.build, "bin", program), "--gtest_filter=" + test],
                                        cwd=os.path.join(self.build, "bin"), env=self.env, start_new_session=True)
        self.answered("running")

    def start_sounding(self, program, test, sink, what):
        """Starts the test program's case and waits for its tone on the sink's monitor; the
        recording, and the sample it was at when the case started."""
        recording = self.recordings[sink]
        begin = recording.update()
        self.start(program, test)
        tone_reached(recording, begin, what)
        return recording, begin

    def ended(self):
        return self.program.poll() is not None

    def answered(self, answer):
        wait_for(lambda: os.path.exists(os.path.join(self.steps, answer)) or self.ended(), answer)
        if not os.path.exists(os.path.join(self.steps, answer)):
            raise SystemExit(f"the test program ended before answering {answer}")

    def step(self, name, answer):
        """Asks for a step and waits for its answer; the recordings' lengths when it came."""
        with open(os.path.join(self.steps, name), "w") as f:
            f.write(name)
        self.answered(answer)
        return {sink: r.update() for sink, r in self.recordings.items()}

    def now(self):
        return {sink: r.update() for sink, r in self.recordings.items()}

    def finish(self):
        """The program's exit code, once it has ended."""
        self.program.wait(timeout=DEADLINE)
        return self.program.returncode

    def __exit__(self, *exc):
        # the program runs in a session of its own: end the whole of it (wine-run.sh and the
        # program it started)
        if self.program and self.program.poll() is None:
            os.killpg(self.program.pid, signal.SIGTERM)
            try:
                self.program.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.program.pid, signal.SIGKILL)
                self.program.wait()
        for sink, r in self.recordings.items():
            r.stop()
            r.keep(self.build, self.sinks[sink])
        subprocess.run([SERVER, "stop", self.pulse], check=False)
        shutil.rmtree(self.steps, ignore_errors=True)
        return False


def quiet_after(recording, at):
    """Waits for two seconds of the monitor's own clock, from half a second after `at` (what
    the renderer had queued still plays), and gives its sounding samples."""
    begin = at + RATE // 2
    wait_for(lambda: recording.update() >= begin + 2 * RATE, f"two seconds of the {recording.sink} monitor")
    return sounding(recording.data[begin: begin + 2 * RATE])


def tone_reached(recording, at, what):
    """Waits for a tenth of a second of sound on the monitor from sample `at`."""
    wait_for(lambda: recording.sounding_since(at) >= RATE // 10, what)


def close_to(measured, tone):
    return abs(measured - tone) <= tone * 0.02


def verdict(recording, begin, end, tone, quiet, when, rc):
    """Prints the tone measured over the recording from sample `begin` to `end`, the sounding
    samples `quiet` counted `when` the monitor should be silent and the test program's exit
    code; gives the check's exit code."""
    measured, length = frequency(recording.data[begin:end], tone)
    print(f"tone {measured:.0f} Hz over {length} sounding samples (peak {peak(recording.data[begin:end])}); "
          f"{quiet} sounding samples {when}; test program exit {rc}")
    return 0 if rc == 0 and close_to(measured, tone) and quiet == 0 else 1
