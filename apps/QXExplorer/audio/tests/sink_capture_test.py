#!/usr/bin/env python3
"""sink_capture_test.py BUILD_DIR

The A2DP sink graph's 2 kHz tone, recorded from the "Speakers" monitor of a PulseAudio server
of this check's own: qxaudio_tests runs the graph and steps through it as this script asks
(tone_capture.py): playing, at -100 dB, at 0 dB again. The recording is kept as
BUILD_DIR/artifacts/a2dp_sink_capture.wav.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "testing", "scripts"))
import tone_capture as tc  # noqa: E402

TONE = 2000.0


def main():
    build = sys.argv[1]
    with tc.Session(build, "sink-capture", {"speakers": "a2dp_sink_capture.wav"}) as s:
        speakers, begin = s.start_sounding("qxaudio_tests.exe", "PulseDevices.TheSinkGraphPlaysItsToneAsTheScriptAsks",
                                           "speakers", "the tone on the Speakers monitor")
        muted_at = s.step("mute", "muted")["speakers"]
        muted_sound = tc.quiet_after(speakers, muted_at)
        unmuted_at = s.step("unmute", "unmuted")["speakers"]
        tc.tone_reached(speakers, unmuted_at, "the tone again after unmuting")
        s.step("stop", "stopped")
        rc = s.finish()
    return tc.verdict(speakers, begin, muted_at, TONE, muted_sound, "while muted", rc)


if __name__ == "__main__":
    sys.exit(main())
