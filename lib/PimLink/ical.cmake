# The iCalendar reader and writer, its recurrence rules, and the Windows Calendar store
# with its host program. Included by CMakeLists.txt; adds to the pimlink and pimengine
# libraries.

target_sources(pimlink PRIVATE
    ical/ical_values.cpp
    ical/ical_time_zone.cpp
    ical/ical_line_reader.cpp
    ical/ical_reader.cpp
    ical/ical_writer.cpp
    ical/ical_recurrence.cpp)

bt_test(pimlink_ical_tests
    SOURCES
        tests/ical_line_reader_test.cpp
        tests/ical_reader_test.cpp
        tests/ical_writer_test.cpp
        tests/ical_recurrence_test.cpp
    LIBS pimlink)

# Independent checks on the host: python3-icalendar and libical read what our writer and
# ical_rewrite make, python3-dateutil expands our rules and reads our time zones.
if(BT_HOST)
    add_executable(pimlink_ical_samples tests/ical_samples_main.cpp)
    target_link_libraries(pimlink_ical_samples PRIVATE pimlink)
    add_executable(pimlink_libical_check tests/libical_check_main.cpp)
    target_link_libraries(pimlink_libical_check PRIVATE ical)
    add_test(NAME pimlink_ical_python_check
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_ical.py
                     $<TARGET_FILE:pimlink_ical_samples> $<TARGET_FILE:pimlink_libical_check>)
endif()
