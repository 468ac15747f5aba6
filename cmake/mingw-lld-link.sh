#!/bin/sh
# gcc's -wrapper on the MinGW link lines. Debian's cross compilers always run their own ld (bfd)
# through collect2, whatever -fuse-ld says; lld in MinGW mode (chosen by "-m i386pe[p]") takes
# the same arguments, less the LTO plug-in's, and links several times faster. The images keep
# ld's defaults where lld's differ: the system versions they load on (4.0, and 5.2 for x64),
# a 2 MiB stack reserve, no Terminal Server flag. Explicit options later on the line still win.
case $1 in
*/collect2)
    shift
    defaults="--major-os-version=4 --minor-os-version=0 --stack=0x200000 --disable-tsaware"
    case " $* " in
    *" i386pep "*) defaults="$defaults --major-subsystem-version=5 --minor-subsystem-version=2" ;;
    *) defaults="$defaults --major-subsystem-version=4 --minor-subsystem-version=0" ;;
    esac
    skip=
    for arg; do
        shift
        if [ -n "$skip" ]; then skip=; continue; fi
        case $arg in
        -plugin) skip=1; continue ;;
        -plugin-opt=*) continue ;;
        esac
        set -- "$@" "$arg"
    done
    # shellcheck disable=SC2086
    exec /usr/lib/llvm-14/bin/ld.lld $defaults "$@"
    ;;
*)
    exec "$@"
    ;;
esac
