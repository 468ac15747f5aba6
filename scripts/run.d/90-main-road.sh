#!/usr/bin/env bash
# Prints the main road through what the run started, each step as it works in the folder that
# step 50 opened, and where each result arrives.
set -euo pipefail
world=$RUN_DATA/world
cat <<ROAD
run: the main road, in the Bluetooth folder of explorer.exe (prompts for the devices' PINs: 0000)
run:   1. discover: the task pane's "Discovery" (or right-click the list: "Device Discovery");
run:      the Phone, Headset, Printer and Laptop appear
run:   2. open the Phone: double-click it; its services appear
run:   3. browse its files: double-click "File Transfer" (readme.txt, notes.txt, Pictures);
run:      copy one to the PC: right-click it, "Get File", choose a folder of the PC; it arrives there
run:   4. send a file to the Phone: right-click the phone's file list, "Put File", choose the file;
run:      it arrives in $world/phone-files
run:   5. push a business card: back on the Phone, right-click "Object Push", "Put Business Card";
run:      the card arrives in $world/phone-inbox
run:   6. sync the contacts with Outlook: right-click the Phone's "SYNC" (IrMC Synchronization),
run:      "Synchronization"; the phone's cards arrive in $RUN_DATA/stores/outlook.store
run:   7. print a document: open the Printer, right-click its printing service, "Print Files";
run:      the job arrives in $world/printer-jobs
ROAD
