# The Outlook Express and Windows Mail message store. Its part-header rewrites, Date parse and
# id text are platform-free (tested and fuzzed on the host too); the store itself reaches the
# Windows mail store namespace through platform/mailstore's interface, in Windows only.
# Included by CMakeLists.txt after ical.cmake; adds to pimengine and its Windows Mail tests.

target_sources(pimengine PRIVATE
    windowsmail/message_part_rewrite.cpp
    windowsmail/message_merge.cpp
    windowsmail/mail_date.cpp
    windowsmail/message_id_text.cpp
    windowsmail/contact_id_text.cpp
    windowsmail/snapshot_base.cpp)
if(BT_WINDOWS)
    target_sources(pimengine PRIVATE windowsmail/mail_date_win.cpp windowsmail/outlook_express_message.cpp
        windowsmail/outlook_express_contact.cpp windowsmail/contact_read_map.cpp)
    target_link_libraries(pimengine PUBLIC mailstore_api addressbook_api)
else()
    target_sources(pimengine PRIVATE windowsmail/mail_date_posix.cpp)
endif()

if(TARGET pimlink_windowsmail_tests)
    target_sources(pimlink_windowsmail_tests PRIVATE
        windowsmail/tests/message_part_rewrite_test.cpp
        windowsmail/tests/message_merge_test.cpp
        windowsmail/tests/mail_date_test.cpp
        windowsmail/tests/contact_id_text_test.cpp)
    if(BT_WINDOWS)
        target_sources(pimlink_windowsmail_tests PRIVATE windowsmail/tests/outlook_express_message_test.cpp
            windowsmail/tests/outlook_express_contact_test.cpp windowsmail/tests/contact_tags_test.cpp)
        add_dependencies(pimlink_windowsmail_tests MailStoreStandIn AddressBookStandIn OutlookSyncHost)
        target_include_directories(pimlink_windowsmail_tests PRIVATE tests)
        # the message and contact stores' tests register the mail store and address-book classes
        set_property(TEST pimlink_windowsmail_tests APPEND PROPERTY RESOURCE_LOCK mailstore_registration
                     addressbook_registration)
        # Python's email package reads the vMessages of the sync test
        set_tests_properties(pimlink_windowsmail_tests PROPERTIES FIXTURES_SETUP mailstore_artifacts)
        add_test(NAME pimlink_mailstore_python_check
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windowsmail/tests/check_mail_store.py
                         ${CMAKE_BINARY_DIR}/artifacts/mailstore ${CMAKE_SOURCE_DIR}/platform/mailstore/samples
                         ${CMAKE_CURRENT_SOURCE_DIR}/windowsmail/tests/data/added.eml)
        set_tests_properties(pimlink_mailstore_python_check PROPERTIES FIXTURES_REQUIRED mailstore_artifacts)
        # python3-vobject writes the peer's card before, and reads the sync's cards after
        set(abfolder ${CMAKE_BINARY_DIR}/artifacts/addressbook)
        add_test(NAME pimlink_addressbook_peer_card
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windowsmail/tests/check_address_book.py write ${abfolder})
        set_tests_properties(pimlink_addressbook_peer_card PROPERTIES FIXTURES_SETUP addressbook_peer_card)
        set_tests_properties(pimlink_windowsmail_tests PROPERTIES FIXTURES_REQUIRED addressbook_peer_card)
        add_test(NAME pimlink_addressbook_python_check
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windowsmail/tests/check_address_book.py check ${abfolder})
        set_tests_properties(pimlink_addressbook_python_check PROPERTIES FIXTURES_REQUIRED mailstore_artifacts)
    endif()
endif()

bt_fuzz(mail_rewrite_fuzz SOURCES fuzz/mail_rewrite_fuzz.cpp LIBS pimengine SECONDS 15
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/mail_rewrite_fuzz)

# Independent check on the host: email.utils.parsedate_tz reads the same Date texts.
if(BT_HOST)
    add_executable(mail_date_samples windowsmail/tests/mail_date_samples_main.cpp)
    target_link_libraries(mail_date_samples PRIVATE pimengine)
    add_test(NAME pimlink_mail_date_python_check
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/windowsmail/tests/check_mail_date.py
                     $<TARGET_FILE:mail_date_samples>)
endif()
