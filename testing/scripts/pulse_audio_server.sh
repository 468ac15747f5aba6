#!/usr/bin/env bash
# pulse_audio_server.sh start|stop FOLDER [quiet-microphone]
# A private PulseAudio server for the audio tests, on its own socket FOLDER/native (give Wine
# PULSE_SERVER=unix:FOLDER/native): null sinks "Speakers" (the default), "Bluetooth A2DP
# Source Device", "Bluetooth Hands-free Audio" and "Bluetooth Audio Gateway"; sources remapped
# from the monitors of tone sinks ("440 Hz tone", ...): the PC microphone at 440 Hz, "Bluetooth
# Audio Gateway" at 1 kHz and "Bluetooth A2DP Sink Device" at 2 kHz; with "quiet-microphone"
# the PC microphone plays no tone. Ended by its pid, never by name.
set -euo pipefail
action=$1
folder=$(mkdir -p "$2" && cd "$2" && pwd)
microphone_tone=440
if [ "${3:-}" = quiet-microphone ]; then
    microphone_tone=0
fi
pidfile=$folder/pulseaudio.pid

stop() {
    if [ -f "$pidfile" ]; then
        kill "$(cat "$pidfile")" 2>/dev/null || true
        rm -f "$pidfile"
    fi
}

case $action in
stop)
    stop
    exit 0
    ;;
start)
    stop
    rm -f "$folder/native"
    sink() { echo "load-module module-null-sink sink_name=$1 sink_properties='device.description=\"$2\"'"; }
    source() {
        # a tone played into a null sink of its own, whose monitor the source remaps: Wine's
        # capture reads a sink's monitor at about a third of real time here, a sine source at
        # a few percent (a 100 ms buffer took seconds)
        echo "load-module module-null-sink sink_name=$1_tone rate=48000 channels=1 channel_map=mono sink_properties='device.description=\"$2 Hz tone\"'"
        if [ "$2" != 0 ]; then
            echo "load-module module-sine sink=$1_tone frequency=$2"
        fi
        # an explicit mono map: the default remap of a mono source gives silence
        echo "load-module module-remap-source master=$1_tone.monitor source_name=$1 channels=1 master_channel_map=mono channel_map=mono remix=no source_properties='device.description=\"$3\"'"
    }
    {
        echo "load-module module-native-protocol-unix socket=$folder/native auth-anonymous=1"
        sink speakers "Speakers"
        sink a2dp_source "Bluetooth A2DP Source Device"
        sink hands_free "Bluetooth Hands-free Audio"
        sink gateway_out "Bluetooth Audio Gateway"
        source microphone "$microphone_tone" "PC Microphone"
        source gateway_in 1000 "Bluetooth Audio Gateway"
        source a2dp_sink 2000 "Bluetooth A2DP Sink Device"
        echo "set-default-sink speakers"
        echo "set-default-source microphone"
    } > "$folder/server.pa"
    # its own runtime and state folders: nothing shared with another server of the machine
    export PULSE_RUNTIME_PATH=$folder/runtime PULSE_STATE_PATH=$folder/state XDG_CONFIG_HOME=$folder/config
    export PULSE_COOKIE=$folder/cookie
    mkdir -p "$PULSE_RUNTIME_PATH" "$PULSE_STATE_PATH" "$XDG_CONFIG_HOME"
    pulseaudio -n -F "$folder/server.pa" --exit-idle-time=-1 --daemonize=no --use-pid-file=no \
        --disallow-exit --log-target=file:"$folder/pulseaudio.log" >/dev/null 2>&1 &
    echo $! > "$pidfile"
    for _ in $(seq 100); do
        if PULSE_SERVER=unix:$folder/native pactl info >/dev/null 2>&1; then
            exit 0
        fi
        if ! kill -0 "$(cat "$pidfile")" 2>/dev/null; then
            cat "$folder/pulseaudio.log" >&2 || true
            exit 1
        fi
        sleep 0.1
    done
    echo "pulseaudio did not answer on $folder/native" >&2
    stop
    exit 1
    ;;
*)
    echo "usage: $0 start|stop FOLDER" >&2
    exit 2
    ;;
esac
