#!/usr/bin/env python3
"""unit_capture_test.py BUILD_DIR

The hands-free unit's graphs on a phone's audio link, recorded from a PulseAudio server of this
check's own (tone_capture.py): the phone's voice, the "Bluetooth Audio Gateway" endpoint's
1 kHz tone, on the "Speakers" monitor while the link is up, and silence there once the unit has
hung up. qxroles_tests runs the unit against BtStackService's phone and steps it as this script
asks. Wine's DirectSound renderer plays on the default device whichever renderer a graph bound,
so the unit's other graph (the PC microphone to the endpoint) would play on "Speakers" too: the
server's microphone is quiet here. The recording is kept as
BUILD_DIR/artifacts/unit_voice_capture.wav.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "..", "..", "testing", "scripts"))
import tone_capture as tc  # noqa: E402

VOICE = 1000.0


def main():
    build = sys.argv[1]
    with tc.Session(build, "unit-capture", {"speakers": "unit_voice_capture.wav"}, ["quiet-microphone"]) as s:
        speakers, begin = s.start_sounding("qxroles_tests.exe",
                                           "QxVoiceEndToEnd.ThePhonesAudioLinkRunsTheUnitsGraphsAsTheScriptAsks",
                                           "speakers", "the phone's voice on the Speakers monitor")
        hung_up = s.step("hang up", "hung up")["speakers"]
        after = tc.quiet_after(speakers, hung_up)
        rc = s.finish()
    return tc.verdict(speakers, begin, hung_up, VOICE, after, "after the hang-up", rc)


if __name__ == "__main__":
    sys.exit(main())
