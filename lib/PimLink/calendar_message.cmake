# The calendar and message halves of PimLink's converters: records, recurrence rules,
# vCalendar, MIME and vMessage. Included by CMakeLists.txt; adds to the pimlink library.

if(BT_WINDOWS)
    set(attachment_os_sources convert/mime/attachment_files_win.cpp)
else()
    set(attachment_os_sources convert/mime/attachment_files_posix.cpp)
endif()

target_sources(pimlink PRIVATE
    ${attachment_os_sources}
    datetime/local_time.cpp
    records/calendar_record.cpp
    convert/vcal/recurrence_rule.cpp
    convert/vcal/vcal_reader.cpp
    convert/vcal/vcal_writer.cpp
    convert/vcal/vcal_times.cpp
    records/message_record.cpp
    convert/vmsg/vmsg.cpp
    convert/mime/attachment_files.cpp
    convert/mime/address_list.cpp
    convert/mime/base64.cpp
    convert/mime/encoded_word.cpp
    convert/mime/mime_reader.cpp
    convert/mime/mime_writer.cpp
    convert/mime/rfc822_date.cpp)

bt_test(pimlink_calmsg_tests
    SOURCES
        records/tests/calendar_record_test.cpp
        convert/vcal/tests/recurrence_rule_test.cpp
        convert/vcal/tests/vcal_test.cpp
        convert/mime/tests/mime_codec_test.cpp
        convert/mime/tests/mime_reader_test.cpp
        convert/mime/tests/mime_writer_test.cpp
        convert/vmsg/tests/vmsg_test.cpp
        convert/tests/round_trip_test.cpp
    LIBS pimlink)
if(TARGET pimlink_calmsg_tests)
    # the converters' shared test support
    target_include_directories(pimlink_calmsg_tests PRIVATE convert/tests)
endif()

bt_fuzz(vcal_reader_fuzz SOURCES fuzz/vcal_reader_fuzz.cpp LIBS pimlink SECONDS 15
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/vcal_reader_fuzz)
bt_fuzz(mime_reader_fuzz SOURCES fuzz/mime_reader_fuzz.cpp LIBS pimlink SECONDS 15
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/mime_reader_fuzz)
bt_fuzz(attachment_name_fuzz SOURCES fuzz/attachment_name_fuzz.cpp LIBS pimlink SECONDS 10)
bt_fuzz(vmsg_reader_fuzz SOURCES fuzz/vmsg_reader_fuzz.cpp LIBS pimlink SECONDS 15
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/vmsg_reader_fuzz)

# Independent checks on the host: Python's email package reads our MIME messages, and
# python3-vobject our vCalendars.
if(BT_HOST)
    add_executable(pimlink_calmsg_samples convert/tests/calmsg_samples_main.cpp)
    target_link_libraries(pimlink_calmsg_samples PRIVATE pimlink)
    add_test(NAME pimlink_calmsg_python_check
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/convert/tests/check_calmsg.py
                     $<TARGET_FILE:pimlink_calmsg_samples> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds)
    # python3-vobject and Python's email package read every text of the round-trip tests
    if(TARGET pimlink_calmsg_tests)
        add_test(NAME pimlink_round_trip_python_check
                 COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/convert/tests/check_round_trip.py
                         $<TARGET_FILE:pimlink_calmsg_tests>)
    endif()
endif()
