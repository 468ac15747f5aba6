# PimLink's surface and engine: the exported interface, the client factory and favourite
# clients, and the change-tracking engine with its files. Platform-free except the adapters
# named *_win / *_posix, so the engine is tested on the host and benchmarked too.

if(BT_WINDOWS)
    # the Outlook stores, late-bound over Outlook's object model
    set(pimengine_os client/outlook_registered_win.cpp engine/guid_text_win.cpp engine/snap_file_win.cpp
        outlook/outlook_model.cpp outlook/outlook_store.cpp outlook/contact_properties.cpp
        outlook/outlook_contact.cpp
        outlook/outlook_calendar.cpp outlook/outlook_note.cpp outlook/outlook_mail.cpp outlook/mail_properties.cpp
        outlook/mail_write.cpp)
else()
    set(pimengine_os client/outlook_registered_posix.cpp engine/guid_text_posix.cpp engine/snap_file_posix.cpp)
endif()

if(BT_WINDOWS)
    # the late-bound caller into Outlook's object model, shared with the vCard bridge
    add_library(pim_late_bound STATIC outlook/late_bound.cpp)
    target_include_directories(pim_late_bound PUBLIC include)
    target_link_libraries(pim_late_bound PUBLIC ole32 oleaut32 uuid)
endif()

add_library(pimengine STATIC
    ${pimengine_os}
    exports/pim_interfaces.cpp
    engine/item_snap.cpp
    engine/file_io.cpp
    engine/anchor_time.cpp
    engine/windows_item_abs.cpp
    engine/export_file_name.cpp
    engine/export_vobject.cpp
    client/client_support.cpp
    client/favorite_client.cpp
    client/store_stubs.cpp
    client/windows_item_continer.cpp
    exports/pimlink_exports.cpp)
target_include_directories(pimengine PUBLIC include engine client)
target_link_libraries(pimengine PUBLIC pimlink appdebug vlt_common)
if(BT_WINDOWS)
    target_link_libraries(pimengine PUBLIC pim_late_bound ole32 oleaut32 uuid)
endif()

bt_dll(PimLink DEF PimLink.def
    SOURCES exports/pimlink_app.cpp
    LIBS pimengine afxwin)

if(BT_WINDOWS)
    # OutlookSyncHost KIND list|apply|export: one synchronisation step through the exports
    add_executable(OutlookSyncHost tools/outlook_sync_host.cpp)
    target_link_libraries(OutlookSyncHost PRIVATE pimengine shell32)
    # the contact store's cost per item against the stand-in, run under Wine by make bench
    add_executable(outlook_contacts_bench bench/outlook_contacts_bench.cpp)
    target_link_libraries(outlook_contacts_bench PRIVATE pimengine)
    if(TARGET OutlookStandIn)
        add_dependencies(outlook_contacts_bench OutlookStandIn)
    endif()
    if(BT_WIN64)
        bt_bench_smoke(outlook_contacts_bench FIGURE "^outlook contacts 300: first sync"
                       COMMAND ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR} $<TARGET_FILE:outlook_contacts_bench> 300)
        # it registers the stand-in for its run
        set_property(TEST outlook_contacts_bench_smoke APPEND PROPERTY RESOURCE_LOCK outlook_registration)
    endif()
endif()

# MemoryStore, an in-memory store behind the engine's hooks, for the engine's tests and for
# the tests of its callers
if(BT_TESTS)
    add_library(pim_memory_store STATIC tests/memory_store.cpp)
    target_include_directories(pim_memory_store PUBLIC tests)
    target_link_libraries(pim_memory_store PUBLIC pimengine)
endif()

set(pimengine_test_sources
    engine/tests/change_files_test.cpp
    engine/tests/engine_test.cpp
    engine/tests/export_file_test.cpp
    client/tests/client_test.cpp
    client/tests/favorite_client_test.cpp
    exports/tests/exports_test.cpp)
if(BT_WINDOWS)
    list(APPEND pimengine_test_sources exports/tests/dll_exports_test.cpp)
endif()
bt_test(pimengine_tests SOURCES ${pimengine_test_sources} LIBS pimengine pim_memory_store)
if(TARGET pimengine_tests AND BT_WINDOWS)
    add_dependencies(pimengine_tests PimLink)
    # tests that change the "Outlook.Application" registration run one at a time
    set_property(TEST pimengine_tests APPEND PROPERTY RESOURCE_LOCK outlook_registration)
endif()

# The Outlook stores against the object-model stand-in.
if(BT_WINDOWS)
    # DEBUG_CHANNEL: the contact write's timing lines are read from the debugger channel
    bt_test(pimlink_outlook_tests SOURCES outlook/tests/outlook_stores_test.cpp outlook/tests/outlook_contact_test.cpp
            outlook/tests/outlook_sync_host_test.cpp outlook/tests/outlook_calendar_test.cpp
            outlook/tests/outlook_note_test.cpp outlook/tests/outlook_mail_test.cpp
            outlook/tests/outlook_round_trip_test.cpp
            LIBS pimengine DEBUG_CHANNEL)
    if(TARGET pimlink_outlook_tests)
        add_dependencies(pimlink_outlook_tests OutlookStandIn OutlookSyncHost)
        target_include_directories(pimlink_outlook_tests PRIVATE tests)
        set_property(TEST pimlink_outlook_tests APPEND PROPERTY RESOURCE_LOCK outlook_registration)
        # Python reads the texts and the snapshot the stores left
        set_tests_properties(pimlink_outlook_tests PROPERTIES FIXTURES_SETUP outlook_artifacts)
        add_test(NAME pimlink_outlook_python_check
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/outlook/tests/check_outlook_sync.py
                         ${CMAKE_BINARY_DIR}/artifacts/outlook)
        set_tests_properties(pimlink_outlook_python_check PROPERTIES FIXTURES_REQUIRED outlook_artifacts)
        # python3-vobject writes the peer's card before, and reads both directions after
        set(peers ${CMAKE_BINARY_DIR}/artifacts/outlook/peers)
        add_test(NAME pimlink_outlook_peer_card
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/outlook/tests/check_contact_peers.py write ${peers})
        set_tests_properties(pimlink_outlook_peer_card PROPERTIES FIXTURES_SETUP outlook_peer_card)
        set_tests_properties(pimlink_outlook_tests PROPERTIES FIXTURES_REQUIRED outlook_peer_card)
        add_test(NAME pimlink_outlook_peers_check
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/outlook/tests/check_contact_peers.py check ${peers})
        set_tests_properties(pimlink_outlook_peers_check PROPERTIES FIXTURES_REQUIRED outlook_artifacts)
        set(calendar_peers ${CMAKE_BINARY_DIR}/artifacts/outlook/calendar-peers)
        add_test(NAME pimlink_outlook_peer_calendar
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/outlook/tests/check_calendar_peers.py write
                         ${calendar_peers})
        set_tests_properties(pimlink_outlook_peer_calendar PROPERTIES FIXTURES_SETUP outlook_peer_calendar)
        set_property(TEST pimlink_outlook_tests APPEND PROPERTY FIXTURES_REQUIRED outlook_peer_calendar)
        add_test(NAME pimlink_outlook_calendar_peers_check
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/outlook/tests/check_calendar_peers.py check
                         ${calendar_peers})
        set_tests_properties(pimlink_outlook_calendar_peers_check PROPERTIES FIXTURES_REQUIRED outlook_artifacts)
        set(mail_peers ${CMAKE_BINARY_DIR}/artifacts/outlook/mail-peers)
        add_test(NAME pimlink_outlook_peer_mail
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/outlook/tests/check_mail_peers.py write
                         ${mail_peers})
        set_tests_properties(pimlink_outlook_peer_mail PROPERTIES FIXTURES_SETUP outlook_peer_mail)
        set_property(TEST pimlink_outlook_tests APPEND PROPERTY FIXTURES_REQUIRED outlook_peer_mail)
        add_test(NAME pimlink_outlook_mail_peers_check
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/outlook/tests/check_mail_peers.py check
                         ${mail_peers})
        set_tests_properties(pimlink_outlook_mail_peers_check PROPERTIES FIXTURES_REQUIRED outlook_artifacts)
    endif()
endif()

bt_bench(pimengine_bench SOURCES bench/change_tracking_bench.cpp tests/memory_store.cpp LIBS pimengine
         SMOKE "--benchmark_filter=/1000(/|$)" --benchmark_min_time=0.01 FIGURE "^OnePercentChanged/1000 .*per_item=")
if(TARGET pimengine_bench)
    target_include_directories(pimengine_bench PRIVATE tests)
endif()
