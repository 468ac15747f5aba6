# The iCalendar reader and writer, its recurrence rules, and the Windows Calendar store
# with its host program. Included by CMakeLists.txt; adds to the pimlink and pimengine
# libraries.

target_sources(pimlink PRIVATE
    convert/ical/ical_values.cpp
    convert/ical/ical_time_zone.cpp
    convert/ical/ical_line_reader.cpp
    convert/ical/ical_reader.cpp
    convert/ical/ical_writer.cpp
    convert/ical/ical_recurrence.cpp
    convert/ical/ical_series_move.cpp
    convert/vcal/calendar_vobject.cpp)
if(BT_WINDOWS)
    target_sources(pimlink PRIVATE os/shell_files_win.cpp)
else()
    target_sources(pimlink PRIVATE os/shell_files_posix.cpp)
endif()

# The Windows Calendar store, created by the client factory for Windows Mail's calendar.
target_sources(pimengine PRIVATE
    windowsmail/event_stamp_file.cpp
    windowsmail/windows_mail_calendar.cpp)

# ical_rewrite IN OUT: the store over a copy of IN (profile and save folder beside OUT):
# one snapshot, the first event's summary edited, destruction; the file is left as OUT.
add_executable(ical_rewrite tools/ical_rewrite.cpp)
target_link_libraries(ical_rewrite PRIVATE pimengine)

bt_test(pimlink_ical_tests
    SOURCES
        convert/ical/tests/ical_line_reader_test.cpp
        convert/ical/tests/ical_reader_test.cpp
        convert/ical/tests/ical_writer_test.cpp
        convert/ical/tests/ical_recurrence_test.cpp
    LIBS pimlink)

# Independent checks on the host: python3-icalendar and libical read what our writer and
# ical_rewrite make, python3-dateutil expands our rules and reads our time zones.
if(BT_HOST)
    add_executable(pimlink_ical_samples convert/ical/tests/ical_samples_main.cpp)
    target_link_libraries(pimlink_ical_samples PRIVATE pimlink)
    add_executable(pimlink_libical_check convert/ical/tests/libical_check_main.cpp)
    target_link_libraries(pimlink_libical_check PRIVATE ical)
    add_test(NAME pimlink_ical_python_check
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/convert/ical/tests/check_ical.py
                     $<TARGET_FILE:pimlink_ical_samples> $<TARGET_FILE:pimlink_libical_check>
                     $<TARGET_FILE:ical_rewrite> ${CMAKE_CURRENT_SOURCE_DIR}/convert/ical/tests/data/rewrite_input.ics)
endif()

bt_test(pimlink_windowsmail_tests
    SOURCES windowsmail/tests/windows_mail_calendar_test.cpp
    LIBS pimengine)
if(TARGET pimlink_windowsmail_tests)
    target_include_directories(pimlink_windowsmail_tests PRIVATE tests)
endif()

bt_fuzz(ical_reader_fuzz SOURCES fuzz/ical_reader_fuzz.cpp LIBS pimlink SECONDS 20
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/convert/ical/tests/data)
bt_fuzz(ical_rrule_fuzz SOURCES fuzz/ical_rrule_fuzz.cpp LIBS pimlink SECONDS 15
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/ical_rrule_fuzz)

# make bench: our reader against libical's parser over a generated calendar.
bt_bench(ical_parse_bench SOURCES bench/ical_parse_bench.cpp LIBS pimlink ical
         SMOKE 300 FIGURE "^ratio ours / libical: [0-9]")
