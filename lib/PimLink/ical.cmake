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
