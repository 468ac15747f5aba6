/* Each operation sits at its position in the vtable, as the store calls it. */
#define COBJMACROS
#include "AddressBook_h.h"

#include <stddef.h>

/* Stops the build when a member is not the n-th pointer of the vtable, counted from 0. Position 9
   is byte offset 72 with 8-byte pointers and 36 with 4-byte ones. */
#define AT(vtbl, member, n) _Static_assert(offsetof(vtbl, member) == (n) * sizeof(void*), #member)

/* IUnknown fills positions 0 to 2 and IDispatch 3 to 6, so the first member of an interface's own
   is at 7. */
AT(IAddressBookVtbl, GetContactFolder, 9);
AT(IAddressBookVtbl, GetItemByEntryId, 10);
AT(IContactFolderVtbl, GetItems, 14);
AT(IContactItemsVtbl, GetCount, 7);
AT(IContactItemsVtbl, GetItem, 8);
AT(IContactCreatorVtbl, CreateContact, 7);
AT(IAddressBookItemVtbl, GetEntryId, 7);
AT(IAddressBookItemVtbl, get_DisplayName, 8);
AT(IAddressBookItemVtbl, put_DisplayName, 9);
AT(IAddressBookItemVtbl, Save, 11);
AT(IAddressBookItemVtbl, Delete, 12);
/* The contact's own members follow those of IAddressBookItem, from 14 on. Each text property takes
   two positions, get before put: 14 and 15 here, so put_GivenName lands on 17. */
AT(IContactItemVtbl, get_ExtraText, 14);
AT(IContactItemVtbl, put_GivenName, 17);
AT(IContactItemVtbl, get_MiddleName, 18);
AT(IContactItemVtbl, get_FamilyName, 20);
AT(IContactItemVtbl, get_NamePrefix, 22);
AT(IContactItemVtbl, get_Note, 24);
AT(IContactItemVtbl, get_HomeCity, 26);
AT(IContactItemVtbl, get_Company, 28);
AT(IContactItemVtbl, get_HomeCountry, 30);
/* The step from 30 to 36 leaves room for put_HomeCountry and two more pairs. */
AT(IContactItemVtbl, get_Email1, 36);
AT(IContactItemVtbl, get_Email3, 40);
AT(IContactItemVtbl, get_HomeFax, 42);
AT(IContactItemVtbl, get_HomeStreet, 44);
AT(IContactItemVtbl, get_JobTitle, 46);
AT(IContactItemVtbl, get_MobilePhone, 48);
AT(IContactItemVtbl, get_Pager, 50);
AT(IContactItemVtbl, get_HomePhone, 52);
AT(IContactItemVtbl, get_HomePostalCode, 54);
AT(IContactItemVtbl, get_HomeState, 56);
AT(IContactItemVtbl, get_HomePage, 58);
AT(IContactItemVtbl, get_BusinessStreet, 60);
AT(IContactItemVtbl, get_BusinessCity, 62);
AT(IContactItemVtbl, get_BusinessCountry, 64);
AT(IContactItemVtbl, get_BusinessFax, 66);
AT(IContactItemVtbl, get_BusinessPhone, 68);
AT(IContactItemVtbl, get_BusinessPostalCode, 70);
AT(IContactItemVtbl, get_BusinessState, 72);
AT(IContactItemVtbl, get_Department, 74);
AT(IContactItemVtbl, get_BusinessPage, 76);
/* The two times have no put member and take one position each; get and put pairs start again at
   80. */
AT(IContactItemVtbl, get_CreationTime, 78);
AT(IContactItemVtbl, get_LastChangeTime, 79);
AT(IContactItemVtbl, GetDateProperty, 80);
AT(IContactItemVtbl, GetStringProperty, 82);
AT(IContactItemVtbl, GetShortProperty, 84);
AT(IContactItemVtbl, GetNamedLongProperty, 86);
AT(IContactItemVtbl, PutNamedLongProperty, 87);
