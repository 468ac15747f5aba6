#!/usr/bin/env python3
"""The contact store against a peer's reader and writer, python3-vobject.

  check_contact_peers.py write FOLDER   writes FOLDER/peer.vcf: a card with every property
                                        PimLink's vCard reader takes
  check_contact_peers.py check FOLDER   reads what OutlookSyncHost left in FOLDER: list.vcf
                                        and export.vcf (the seeded contact, as listed and as
                                        exported) and peer.store with peer.id (the peer's
                                        card applied to the store file)"""
import os
import sys

import vobject

# The seeded contact, as the test's store file holds it (outlook_contact_test.cpp).
SEEDED = {
    "FirstName": "Anna", "LastName": "Berg", "MiddleName": "Maria", "Title": "Dr.", "Suffix": "Jr.",
    "FileAs": "Anna Berg", "NickName": "Annie", "CompanyName": "Acme", "Department": "Sales",
    "JobTitle": "Engineer", "Profession": "Chemist", "OfficeLocation": "Room 4",
    "HomeAddressStreet": "Home Street 1", "HomeAddressCity": "Hometown", "HomeAddressState": "HS",
    "HomeAddressPostalCode": "11111", "HomeAddressCountry": "Homeland",
    "BusinessAddressStreet": "Work Road 2", "BusinessAddressCity": "Worktown", "BusinessAddressState": "WS",
    "BusinessAddressPostalCode": "22222", "BusinessAddressCountry": "Workland",
    "OtherAddressStreet": "Other Way 3", "OtherAddressCity": "Othertown", "OtherAddressState": "OS",
    "OtherAddressPostalCode": "33333", "OtherAddressCountry": "Otherland",
    "PrimaryTelephoneNumber": "+1 100", "BusinessTelephoneNumber": "+1 101", "Business2TelephoneNumber": "+1 102",
    "HomeTelephoneNumber": "+1 103", "Home2TelephoneNumber": "+1 104", "BusinessFaxNumber": "+1 105",
    "HomeFaxNumber": "+1 106", "MobileTelephoneNumber": "+1 107", "CarTelephoneNumber": "+1 108",
    "PagerNumber": "+1 109", "ISDNNumber": "+1 110", "OtherTelephoneNumber": "+1 111",
    "PersonalHomePage": "http://home.example/anna", "BusinessHomePage": "http://work.example/anna",
    "Email1Address": "anna@one.example", "Email2Address": "anna@two.example", "Email3Address": "anna@three.example",
    "Body": "Gr\u00fc\u00dfe aus Berg\nZeile zwei", "Spouse": "Bernd", "AssistantName": "Carla", "ManagerName": "Dora",
}
PHONES = [k for k in SEEDED if k.endswith("Number")]

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def values(card, name):
    return [line.value for line in card.contents.get(name, [])]


def check_card(label, path):
    with open(path, encoding="utf-8", newline="") as f:
        card = vobject.readOne(f.read())
    n = card.n.value
    s = SEEDED
    check(label + " N", (n.family, n.given, n.additional, n.prefix, n.suffix),
          (s["LastName"], s["FirstName"], s["MiddleName"], s["Title"], s["Suffix"]))
    check(label + " FN", card.fn.value, s["FileAs"])
    check(label + " NICKNAME", values(card, "nickname"), [s["NickName"]])
    check(label + " ORG", card.org.value, [s["CompanyName"], s["Department"]])
    check(label + " TITLE", card.title.value, s["JobTitle"])
    check(label + " ROLE", card.role.value, s["Profession"])
    check(label + " TEL", sorted(values(card, "tel")), sorted(s[k] for k in PHONES))
    check(label + " EMAIL", values(card, "email"), [s["Email1Address"], s["Email2Address"], s["Email3Address"]])
    check(label + " URL", sorted(values(card, "url")), sorted([s["PersonalHomePage"], s["BusinessHomePage"]]))
    check(label + " NOTE", card.note.value.replace("\r\n", "\n"), s["Body"])
    check(label + " BDAY", card.bday.value[:8], "19700517")
    check(label + " X-ANNIVERSARY", values(card, "x-anniversary")[0][:8], "19990909")
    check(label + " X-SPOUSE", values(card, "x-spouse"), [s["Spouse"]])
    check(label + " X-ASSISTANT", values(card, "x-assistant"), [s["AssistantName"]])
    check(label + " X-MANAGER", values(card, "x-manager"), [s["ManagerName"]])
    check(label + " X-GENDER", values(card, "x-gender"), ["FEMALE"])
    addresses = {}
    for line in card.contents.get("adr", []):
        a = line.value
        addresses[(a.street, a.city, a.region, a.code, a.country)] = a.extended
    for kind in ("Home", "Business", "Other"):
        key = tuple(s[kind + "Address" + part] for part in ("Street", "City", "State", "PostalCode", "Country"))
        check(f"{label} ADR {kind}", key in addresses, True)
    work = tuple(s["BusinessAddress" + p] for p in ("Street", "City", "State", "PostalCode", "Country"))
    check(label + " ADR WORK extended", addresses.get(work), s["OfficeLocation"])
    # the mailing address (home in the seed) carries ";POSTAL"
    home = [line for line in card.contents.get("adr", []) if line.value.street == s["HomeAddressStreet"]]
    types = [p.upper() for line in home for values_ in line.params.values() for p in values_] + \
            [p.upper() for line in home for p in line.singletonparams]
    check(label + " ADR HOME types", "POSTAL" in types and "HOME" in types, True)


# The peer's card: every property PimLink's reader takes, as a peer (vCard 3.0) writes it.
PEER = {
    "FirstName": "Peer", "LastName": "Sender", "MiddleName": "Q", "Title": "Prof.", "Suffix": "III",
    "FileAs": "Sender, Peer", "NickName": "P", "CompanyName": "Peer Corp", "Department": "R&D",
    "JobTitle": "Tester", "Profession": "Physicist",
    "HomeAddressStreet": "Peer Street 5", "HomeAddressCity": "Peerville", "HomeAddressState": "PS",
    "HomeAddressPostalCode": "55555", "HomeAddressCountry": "Peerland",
    "BusinessAddressStreet": "Lab Lane 6", "BusinessAddressCity": "Labtown", "BusinessAddressState": "LS",
    "BusinessAddressPostalCode": "66666", "BusinessAddressCountry": "Labland",
    "MobileTelephoneNumber": "+2 201", "HomeTelephoneNumber": "+2 202", "BusinessTelephoneNumber": "+2 203",
    "BusinessFaxNumber": "+2 204", "HomeFaxNumber": "+2 205", "CarTelephoneNumber": "+2 206",
    "PagerNumber": "+2 207", "ISDNNumber": "+2 208", "PrimaryTelephoneNumber": "+2 209",
    "Email1Address": "peer@one.example", "Email2Address": "peer@two.example",
    "PersonalHomePage": "http://peer.example/home", "BusinessHomePage": "http://peer.example/work",
    "Body": "Notiz mit \u00e4\u00f6\u00fc", "Spouse": "Sam", "AssistantName": "Alex", "ManagerName": "Max",
    "Birthday": "1981-02-03 00:00:00", "Anniversary": "2010-11-12 00:00:00", "Gender": "2",
}


def write_peer(folder):
    p = PEER
    card = vobject.vCard()
    card.add("n").value = vobject.vcard.Name(family=p["LastName"], given=p["FirstName"],
                                             additional=p["MiddleName"], prefix=p["Title"], suffix=p["Suffix"])
    card.add("fn").value = p["FileAs"]
    card.add("nickname").value = p["NickName"]
    card.add("org").value = [p["CompanyName"], p["Department"]]
    card.add("title").value = p["JobTitle"]
    card.add("role").value = p["Profession"]
    for kind, types in (("Home", ["HOME"]), ("Business", ["WORK"])):
        adr = card.add("adr")
        adr.value = vobject.vcard.Address(street=p[kind + "AddressStreet"], city=p[kind + "AddressCity"],
                                          region=p[kind + "AddressState"], code=p[kind + "AddressPostalCode"],
                                          country=p[kind + "AddressCountry"])
        adr.type_param = types
    for name, types in (("Mobile", ["CELL"]), ("Home", ["HOME"]), ("Business", ["WORK"]),
                        ("BusinessFax", ["WORK", "FAX"]), ("HomeFax", ["HOME", "FAX"]), ("Car", ["CAR"]),
                        ("Pager", ["PAGER"]), ("ISDN", ["ISDN"]), ("Primary", ["PREF"])):
        key = name + ("Number" if name.endswith(("Fax", "Pager", "ISDN")) else "TelephoneNumber")
        tel = card.add("tel")
        tel.value = p[key]
        tel.type_param = types
    for key in ("Email1Address", "Email2Address"):
        email = card.add("email")
        email.value = p[key]
        email.type_param = "INTERNET"
    for key, types in (("PersonalHomePage", "HOME"), ("BusinessHomePage", "WORK")):
        url = card.add("url")
        url.value = p[key]
        url.type_param = types
    card.add("note").value = p["Body"]
    card.add("bday").value = p["Birthday"][:10]
    card.add("x-anniversary").value = p["Anniversary"][:10].replace("-", "")
    card.add("x-spouse").value = p["Spouse"]
    card.add("x-assistant").value = p["AssistantName"]
    card.add("x-manager").value = p["ManagerName"]
    card.add("x-gender").value = "MALE"
    with open(os.path.join(folder, "peer.vcf"), "w", encoding="utf-8", newline="") as f:
        f.write(card.serialize())


def store_item(path, entry_id):
    found, item = None, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if item is not None:
                if line == "end":
                    if item.get("EntryID") == entry_id:
                        found = item
                    item = None
                elif "=" in line:
                    name, value = line.split("=", 1)
                    item[name] = value.replace("\\n", "\n").replace("\\r", "\r").replace("\\\\", "\\")
            elif line.startswith("item "):
                item = {}
            elif line == "delete " + entry_id:
                found = None
    return found


def check_store(folder):
    with open(os.path.join(folder, "peer.id"), encoding="ascii") as f:
        entry_id = f.read().strip()
    item = store_item(os.path.join(folder, "peer.store"), entry_id)
    if item is None:
        failures.append(f"peer.store has no item {entry_id}")
        return
    for name, want in PEER.items():
        check("store " + name, item.get(name), want)


def main():
    mode, folder = sys.argv[1], sys.argv[2]
    if mode == "write":
        os.makedirs(folder, exist_ok=True)
        write_peer(folder)
        return 0
    check_card("list", os.path.join(folder, "list.vcf"))
    check_card("export", os.path.join(folder, "export.vcf"))
    check_store(folder)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
