#!/usr/bin/env bash
# Installs the suite into the prefix before any of its programs starts, as its installation
# does: registers the automation objects (FtpObject.dll, PushObject.dll), the shell and
# plug-in libraries (BtFolderView.dll, BtShellMenu.dll, MediaRemotePlugin.dll, PimAddin.dll)
# and the stand-ins of the outside programs (Outlook, the mail store, the address book, the
# voice agent; Outlook Express's card bridge reads its cards), each stand-in over a copy of its
# sample store in RUN_DATA/stores; writes the
# service tables (qx_run_helper offer). Everything is unregistered, and the tables withdrawn,
# when the run ends.
set -euo pipefail
bin=$BUILD/bin
# shellcheck source=SCRIPTDIR/../wine-path.sh
. "$TOP/scripts/wine-path.sh"

installed=()
for dll in FtpObject PushObject BtFolderView BtShellMenu MediaRemotePlugin PimAddin \
    OutlookStandIn MailStoreStandIn AddressBookStandIn VoiceAgentStandIn; do
    if [ ! -e "$bin/$dll.dll" ]; then
        echo "run: $dll.dll is not built; not installed"
        continue
    fi
    path=$(winpath "$bin/$dll.dll")
    status=0
    "$WINE64" regsvr32 /s "$path" </dev/null >/dev/null 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        echo "run: $dll.dll did not register (regsvr32 exit $status)"
        continue
    fi
    installed+=("$dll.dll")
    printf '"$WINE64" regsvr32 /s /u %q\n' "$path" >>"$RUN_STOP_FILE"
done
[ "${#installed[@]}" -eq 0 ] || echo "run: installed ${installed[*]}"

# An installed Outlook leaves its version's key, by which the program tells Outlook from Outlook
# Express (whose bridge reads another address book): the Outlook stand-in's installation leaves
# it too, and takes it away with it when no other Outlook had left one
outlook_key='HKLM\SOFTWARE\Microsoft\Office\12.0\Outlook'
if [[ " ${installed[*]} " == *" OutlookStandIn.dll "* ]] &&
    ! "$WINE64" reg query "$outlook_key" </dev/null >/dev/null 2>&1; then
    "$WINE64" reg add "$outlook_key" /f </dev/null >/dev/null 2>&1 || true
    printf '"$WINE64" reg delete %q /f\n' "$outlook_key" >>"$RUN_STOP_FILE"
fi

if [ -e "$bin/qx_run_helper.exe" ]; then
    if "$WINE64" "$bin/qx_run_helper.exe" offer </dev/null >/dev/null 2>&1; then
        echo "run: the service tables offer every service"
    else
        echo "run: could not write the service tables"
    fi
    printf '"$WINE64" %q withdraw\n' "$bin/qx_run_helper.exe" >>"$RUN_STOP_FILE"
fi

# the stand-ins' stores: copies of the samples, kept from one run to the next
stores=$RUN_DATA/stores
# The synchronisation history of the prefix (each phone's anchors and the stores' snapshots,
# in the Wine user's application data) belongs to the stores and the phone's world it was made
# with: when this run makes either afresh (the phone's world is step 10's, from the same
# samples), the history goes too, else the first synchronisation finds nothing new on the phone
# and keeps its contacts from the new stores
if [ ! -e "$stores/outlook.store" ] || [ ! -d "$RUN_DATA/world" ]; then
    if [ -e "$bin/qx_run_helper.exe" ] && "$WINE64" "$bin/qx_run_helper.exe" clear-sync-history </dev/null >/dev/null 2>&1; then
        echo "run: new stores or a new phone: the synchronisation history starts afresh"
    else
        echo "run: could not clear the synchronisation history"
    fi
fi
mkdir -p "$stores"
[ -e "$stores/outlook.store" ] || cp "$TOP/platform/outlook/samples/sample.store" "$stores/outlook.store"
[ -e "$stores/address-book.store" ] || cp "$TOP/platform/addressbook/samples/sample.store" "$stores/address-book.store"
[ -d "$stores/mail-store" ] || cp -r "$TOP/platform/mailstore/samples" "$stores/mail-store"
[ -d "$stores/outlook-express-cards" ] || cp -r "$TOP/platform/vcardbridgeoe/samples/cards" "$stores/outlook-express-cards"
setting() { printf '%s=%q\n' "$1" "$2" >>"$RUN_ENV_FILE"; }
setting VLT_OUTLOOK_STORE "$(winpath "$stores/outlook.store")"
setting VLT_ADDRESS_BOOK "$(winpath "$stores/address-book.store")"
setting VLT_MAIL_STORE "$(winpath "$stores/mail-store")"
setting VLT_VOICE_AGENT_LOG "$(winpath "$stores/voice-agent.log")"
setting VLT_OE_CARDS "$(winpath "$stores/outlook-express-cards")"
echo "run: Outlook's contacts are $stores/outlook.store; the mail store, address book, Outlook Express's cards and voice agent's calls are beside it"
