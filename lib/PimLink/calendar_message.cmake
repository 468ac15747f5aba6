# The calendar and message halves of PimLink's converters: records, recurrence rules,
# vCalendar, MIME and vMessage. Included by CMakeLists.txt; adds to the pimlink library.

if(BT_WINDOWS)
    set(attachment_os_sources mime/attachment_files_win.cpp)
else()
    set(attachment_os_sources mime/attachment_files_posix.cpp)
endif()

target_sources(pimlink PRIVATE
    ${attachment_os_sources}
    datetime/local_time.cpp
    calendar/calendar_record.cpp
    calendar/recurrence_rule.cpp
    calendar/vcal_reader.cpp
    calendar/vcal_writer.cpp
    message/message_record.cpp
    message/vmsg.cpp
    mime/attachment_files.cpp
    mime/address_list.cpp
    mime/base64.cpp
    mime/encoded_word.cpp
    mime/mime_reader.cpp
    mime/mime_writer.cpp
    mime/rfc822_date.cpp)

bt_test(pimlink_calmsg_tests
    SOURCES
        tests/calendar_record_test.cpp
        tests/recurrence_rule_test.cpp
        tests/vcal_test.cpp
        tests/mime_codec_test.cpp
        tests/mime_reader_test.cpp
        tests/mime_writer_test.cpp
        tests/vmsg_test.cpp
    LIBS pimlink)

bt_fuzz(vcal_reader_fuzz SOURCES fuzz/vcal_reader_fuzz.cpp LIBS pimlink SECONDS 15
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/vcal_reader_fuzz)
bt_fuzz(mime_reader_fuzz SOURCES fuzz/mime_reader_fuzz.cpp LIBS pimlink SECONDS 15
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/mime_reader_fuzz)
bt_fuzz(vmsg_reader_fuzz SOURCES fuzz/vmsg_reader_fuzz.cpp LIBS pimlink SECONDS 15
        SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds/vmsg_reader_fuzz)

# Independent checks on the host: Python's email package reads our MIME messages, and
# python3-vobject our vCalendars.
if(BT_HOST)
    add_executable(pimlink_calmsg_samples tests/calmsg_samples_main.cpp)
    target_link_libraries(pimlink_calmsg_samples PRIVATE pimlink)
    add_test(NAME pimlink_calmsg_python_check
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_calmsg.py
                     $<TARGET_FILE:pimlink_calmsg_samples> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/seeds)
endif()
