#!/usr/bin/env bash
# run_card_exchange.sh SOURCE BUILD TEST_EXE: the card exchange with the default phone, then
# python3-vobject (Debian's python, not the PATH's) parses both cards.
set -uo pipefail
source=$1 build=$2 exe=$3
/usr/bin/python3 -c 'import vobject' 2>/dev/null || { echo "python3-vobject missing: skipped"; exit 0; }
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
VLT_CARD_FOLDER=$folder "$source/scripts/wine-run.sh" "$build" "$exe" \
    --gtest_filter=StackPhone.CardExchangeWithTheDefaultPhonesInbox || exit 1
/usr/bin/python3 - "$folder/sent.vcf" "$folder/received.vcf" <<'PY'
import sys
import vobject
expected = {"sent.vcf": ("Doe", "Jane", "+1 555 0142"), "received.vcf": ("Phone", "Default", "+15550100")}
for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        card = vobject.readOne(f.read())
    family, given, tel = expected[path.rsplit("/", 1)[1]]
    assert card.n.value.family == family and card.n.value.given == given, (path, card.n.value)
    assert card.tel.value == tel, (path, card.tel.value)
    print("ok:", path.rsplit("/", 1)[1], card.n.value)
PY
