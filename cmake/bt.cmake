# Build helpers shared by every area. An area's CMakeLists.txt uses only these and plain
# CMake; each helper decides for itself which configurations it applies to.

if(BT_CONFIG STREQUAL "win64" OR BT_CONFIG STREQUAL "win32")
    set(BT_WINDOWS ON)
else()
    set(BT_WINDOWS OFF)
endif()
set(BT_WIN64 OFF)
set(BT_WIN32 OFF)
set(BT_HOST OFF)
set(BT_TSAN OFF)
set(BT_BENCH OFF)
if(BT_CONFIG STREQUAL "win64")
    set(BT_WIN64 ON)
elseif(BT_CONFIG STREQUAL "win32")
    set(BT_WIN32 ON)
elseif(BT_CONFIG STREQUAL "host")
    set(BT_HOST ON)
elseif(BT_CONFIG STREQUAL "tsan")
    # the host build's code and tests under ThreadSanitizer instead of ASan/UBSan (`make tsan`)
    set(BT_HOST ON)
    set(BT_TSAN ON)
elseif(BT_CONFIG STREQUAL "bench")
    set(BT_BENCH ON)
else()
    message(FATAL_ERROR "unknown BT_CONFIG '${BT_CONFIG}'")
endif()
# the host configuration (clang) also builds and runs the fuzz targets, from the same objects
if(BT_HOST AND NOT BT_TSAN)
    set(BT_FUZZ ON)
else()
    set(BT_FUZZ OFF)
endif()

# Tests run in host and win64; win32 only builds (it cannot run here).
if(BT_HOST OR BT_WIN64)
    set(BT_TESTS ON)
else()
    set(BT_TESTS OFF)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Optimisation and debug information per configuration and per kind of code; the reasons are
# in docs/ARCHITECTURE.md. BT_PRODUCT_FLAGS apply to everything, BT_TEST_FLAGS follow them on
# the test code (sources under a tests/ or testing/ folder, and GoogleTest itself). In win64,
# win32 and host a warning in product code fails the build; test code, and targets with a
# source under tools/, fuzz/ or bench/, only warn.
if(BT_WIN64)
    set(BT_PRODUCT_FLAGS -O2 -g0 -Werror)
    set(BT_TEST_FLAGS -O0 -g0 -Wno-error -Wno-dangling-else)
elseif(BT_WIN32)
    set(BT_PRODUCT_FLAGS -O0 -g0 -Werror)
    set(BT_TEST_FLAGS -O0 -g0 -Wno-error -Wno-dangling-else)
elseif(BT_TSAN)
    set(BT_PRODUCT_FLAGS -O1 -g1)
    set(BT_TEST_FLAGS -O0 -g1)
elseif(BT_HOST)
    # product code carries libFuzzer's coverage counters, so fuzz targets link the same objects
    set(BT_PRODUCT_FLAGS -O1 -g1 -fsanitize=fuzzer-no-link -Werror)
    set(BT_TEST_FLAGS -O0 -g1 -fno-sanitize=fuzzer-no-link -Wno-error)
else()
    set(BT_PRODUCT_FLAGS -O2 -g0 -march=x86-64-v2)
    set(BT_TEST_FLAGS -O2 -g0)
endif()
add_compile_options(${BT_PRODUCT_FLAGS})
add_compile_definitions(NDEBUG)

# Unity builds: every target compiles its sources in batches of BT_UNITY_BATCH (0: the whole
# target in one), so the headers a batch shares are parsed once. A source that cannot join a
# batch says why and sets SKIP_UNITY_BUILD_INCLUSION; CMake also leaves out any source with
# compile options of its own.
option(BT_UNITY "unity builds" ON)
set(BT_UNITY_BATCH 0 CACHE STRING "sources per unity batch, 0 for the whole target")
if(BT_UNITY)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE ${BT_UNITY_BATCH})
endif()
if(BT_WINDOWS)
    add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                            _WIN32_WINNT=0x0601 WINVER=0x0601 _WIN32_IE=0x0800)
    add_compile_options(-Wno-cast-function-type)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh ${CMAKE_BINARY_DIR})
elseif(BT_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread -fuse-ld=lld)
elseif(BT_HOST)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    # lld links the sanitized test programs in a fraction of ld's time
    add_link_options(-fsanitize=address,undefined -fuse-ld=lld)
endif()

# GoogleTest from Debian's sources, built with this configuration's compiler.
if(BT_TESTS AND NOT TARGET gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads ${BT_WINDOWS} CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()

# bt_add_area(dir): adds an area's folder once it exists.
function(bt_add_area dir)
    if(EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
        add_subdirectory(${dir})
    endif()
endfunction()

# what every test program runs with: the programs' testing switch, where the tree and the build are
set(BT_TEST_ENVIRONMENT "VLT_TESTING=1;VLT_SOURCE_DIR=${CMAKE_SOURCE_DIR};VLT_BINARY_DIR=${CMAKE_BINARY_DIR}")
if(BT_TSAN)
    # a report fails the test; each suppression's reason is in the file
    list(APPEND BT_TEST_ENVIRONMENT
         "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${CMAKE_SOURCE_DIR}/cmake/tsan.supp")
endif()

# bt_test(name SOURCES ... [LIBS ...] [TIMEOUT s] [WORKDIR dir] [DEBUG_CHANNEL])
# One GoogleTest executable and one ctest entry; in win64 ctest runs it through wine64.
# DEBUG_CHANNEL: the test reads the debugger channel or sets "EnableAppDebug"; in the
# Windows builds such a test runs alone. The channel is one section and one registry value for
# every process of the prefix: while a test holds the section, every other process's debug
# output waits on that test's reader (up to 10 s a line when the reader is starved), and the
# registry value it sets switches on the library traces of every process running beside it.
function(bt_test name)
    cmake_parse_arguments(T "DEBUG_CHANNEL" "TIMEOUT;WORKDIR" "SOURCES;LIBS" ${ARGN})
    if(NOT BT_TESTS)
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} bt_testmain)
    target_compile_options(${name} PRIVATE ${BT_TEST_FLAGS})
    # product libraries in a test link BtCoreApi's core itself (see btcore_api)
    set_target_properties(${name} PROPERTIES BT_STATIC_BTCORE ON)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    if(NOT T_WORKDIR)
        set(T_WORKDIR ${CMAKE_BINARY_DIR}/bin)
    endif()
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${T_WORKDIR})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${BT_TEST_ENVIRONMENT}")
    if(T_DEBUG_CHANNEL AND BT_WINDOWS)
        set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
    endif()
endfunction()

# bt_script_test(name SCRIPT file [TESTS target] [TIMEOUT s])
# A test script run as "file SOURCE_DIR BINARY_DIR [the TESTS target's executable]" in the
# environment of the GoogleTest programs (the caller says in which builds).
function(bt_script_test name)
    cmake_parse_arguments(S "" "SCRIPT;TESTS;TIMEOUT" "" ${ARGN})
    if(NOT S_TIMEOUT)
        set(S_TIMEOUT 300)
    endif()
    set(command ${S_SCRIPT} ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    if(S_TESTS)
        list(APPEND command $<TARGET_FILE:${S_TESTS}>)
    endif()
    add_test(NAME ${name} COMMAND ${command})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${S_TIMEOUT} ENVIRONMENT "${BT_TEST_ENVIRONMENT}")
endfunction()

# bt_main_window_tests(test ...): tests that make a top-level window titled "Quaxon Manager"
# with a child (a frame, the program, a recorder playing the main window) or whose code looks
# for one by that title, as the shell folder, the plug-ins and the window client do. The search
# takes the first such window of any process on the display, so these never run side by side:
# one test's search would find another test's window and send it its records. Called after the
# tests' own locks are set (a later RESOURCE_LOCK would replace this one); tests not defined in
# this build are passed over.
function(bt_main_window_tests)
    foreach(test ${ARGN})
        if(TEST ${test})
            set_property(TEST ${test} APPEND PROPERTY RESOURCE_LOCK main_window_title)
        endif()
    endforeach()
endfunction()

# bt_fuzz(name SOURCES ... [LIBS ...] [SECONDS n] [SEEDS dir])
# A libFuzzer target, built in host; ctest runs it for a short fixed time (label "fuzz").
# A run that ends on time alone passes; only a crash or a sanitizer report fails. SEEDS is a
# source folder of sample inputs that the run starts from besides its own corpus.
function(bt_fuzz name)
    cmake_parse_arguments(F "" "SECONDS;SEEDS" "SOURCES;LIBS" ${ARGN})
    if(NOT BT_FUZZ)
        return()
    endif()
    if(NOT F_SECONDS)
        set(F_SECONDS 20)
    endif()
    add_executable(${name} ${F_SOURCES})
    # product flags wherever its source lies: the code it reads must carry coverage counters
    set_target_properties(${name} PROPERTIES BT_PRODUCT_CODE ON)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
    file(MAKE_DIRECTORY ${corpus})
    add_test(NAME ${name}
             COMMAND ${name} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 ${corpus}
                     ${F_SEEDS})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 LABELS fuzz)
endfunction()

# bt_dll(name DEF file.def SOURCES ... [LIBS ...] [WIN32_ONLY|WIN64_ONLY])
# A Windows DLL with its module-definition file; its exports are the .def's names.
function(bt_dll name)
    cmake_parse_arguments(D "" "DEF" "SOURCES;LIBS" ${ARGN})
    if(NOT BT_WINDOWS)
        return()
    endif()
    add_library(${name} SHARED ${D_SOURCES} ${D_DEF})
    set_target_properties(${name} PROPERTIES PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".dll.a")
    target_link_libraries(${name} PRIVATE ${D_LIBS})
    # stdcall exports keep their plain names in the 32-bit build
    target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
    bt_check_exports(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${D_DEF})
endfunction()

# bt_bench(name SOURCES ... [LIBS ...] [SMOKE args...] [FIGURE regex])
# A benchmark program (Google Benchmark's library linked), built optimised in the bench
# configuration, where `make bench` runs every one. host builds it too (sanitized) and runs it
# once at a small size, its arguments SMOKE, as the ctest entry name_smoke (bt_bench_smoke).
function(bt_bench name)
    cmake_parse_arguments(B "" "FIGURE" "SOURCES;LIBS;SMOKE" ${ARGN})
    if(NOT BT_BENCH AND NOT (BT_HOST AND NOT BT_TSAN))
        return()
    endif()
    find_package(benchmark REQUIRED)
    add_executable(${name} ${B_SOURCES})
    # benchmarks may share the tests' fixtures and their temporary folders
    target_link_libraries(${name} PRIVATE ${B_LIBS} bt_testfolders benchmark::benchmark)
    if(BT_HOST)
        bt_bench_smoke(${name} FIGURE "${B_FIGURE}" COMMAND $<TARGET_FILE:${name}> ${B_SMOKE})
    endif()
endfunction()

# bt_bench_smoke(name FIGURE regex COMMAND ...): make test's smoke run of one benchmark, the
# ctest entry name_smoke (label bench_smoke): the command at a small size fails the entry when
# it fails, reports an error or prints no line matching FIGURE (scripts/bench-smoke.sh); no
# time is judged. In win64 the command runs a program through scripts/wine-run.sh itself.
function(bt_bench_smoke name)
    cmake_parse_arguments(S "" "FIGURE" "COMMAND" ${ARGN})
    add_test(NAME ${name}_smoke COMMAND ${CMAKE_SOURCE_DIR}/scripts/bench-smoke.sh "${S_FIGURE}" ${S_COMMAND}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
    set_tests_properties(${name}_smoke PROPERTIES LABELS bench_smoke TIMEOUT 300 ENVIRONMENT "${BT_TEST_ENVIRONMENT}")
endfunction()

# Every DLL's export table is checked against its .def file by a ctest entry of its own,
# in both Windows builds (see bt_dll).
function(bt_check_exports name def)
    add_test(NAME ${name}_exports
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-exports.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:${name}> ${def})
endfunction()

# Precompiled headers: one per kind of code, compiled once by a target of its own and reused
# by every target of that kind, whose flags are the same (a precompiled header holds them):
#   product  the C++ library headers every area uses and, in the Windows builds, <windows.h>
#            and COM's headers, so every source there sees their macros (far, near, ERROR, ...)
#   test     the same and GoogleTest
# A kernel driver has none (the DDK's headers, no C++ runtime), nor does a source with compile
# options of its own. C sources (a type library's identifiers) get the platform's headers alone.
set(BT_PCH_HEADERS algorithm atomic cstdint cstdio cstring functional map memory mutex string thread vector)
set(BT_PCH_C_HEADERS stddef.h)
if(BT_WINDOWS)
    list(PREPEND BT_PCH_HEADERS windows.h ole2.h)
    set(BT_PCH_C_HEADERS windows.h ole2.h)
endif()
function(bt_pch_owner name)
    set(headers)
    foreach(header IN LISTS BT_PCH_HEADERS ARGN)
        list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
    endforeach()
    foreach(header IN LISTS BT_PCH_C_HEADERS)
        list(APPEND headers "$<$<COMPILE_LANGUAGE:C>:<${header}$<ANGLE-R>>")
    endforeach()
    # a C source as well: a target with C sources (a type library's identifiers) reuses both
    add_library(${name} OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_owner.cpp ${CMAKE_SOURCE_DIR}/cmake/pch_owner.c)
    target_precompile_headers(${name} PRIVATE ${headers})
    set_target_properties(${name} PROPERTIES BT_KIND pch UNITY_BUILD OFF)
endfunction()
bt_pch_owner(bt_pch_product)
if(BT_TESTS)
    bt_pch_owner(bt_pch_test gtest/gtest.h)
    target_link_libraries(bt_pch_test PRIVATE gtest)
    target_compile_options(bt_pch_test PRIVATE ${BT_TEST_FLAGS})
endif()

# bt_use_pch(target kind sources...): the kind's precompiled header for the target; sources
# with options of their own compile without it.
function(bt_use_pch target kind)
    if(NOT TARGET bt_pch_${kind})
        return()
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM bt_pch_${kind})
    if(kind STREQUAL "test")
        # GoogleTest's folder and settings, for test code that does not link it (fixtures, hosts)
        target_include_directories(${target} SYSTEM PRIVATE $<TARGET_PROPERTY:gtest,INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:gtest,INTERFACE_COMPILE_DEFINITIONS>)
        target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:gtest,INTERFACE_COMPILE_OPTIONS>)
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    foreach(source IN LISTS ARGN)
        # a relative name is taken from the folder that calls, whatever DIRECTORY says
        if(NOT IS_ABSOLUTE "${source}")
            set(source "${dir}/${source}")
        endif()
        get_source_file_property(options ${source} DIRECTORY ${dir} COMPILE_OPTIONS)
        if(options)
            set_source_files_properties(${source} DIRECTORY ${dir} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

# bt_apply_test_flags(): called once at the end of the top-level list. Test sources (under a
# tests/ or testing/ folder, and GoogleTest's own) get BT_TEST_FLAGS after the product's; each
# target gets its kind's precompiled header.
function(bt_apply_test_flags)
    bt_collect_targets(targets ${CMAKE_SOURCE_DIR})
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
            continue()
        endif()
        get_target_property(dir ${target} SOURCE_DIR)
        # without tests, a static library is built only for what links it
        if(NOT BT_TESTS AND type STREQUAL "STATIC_LIBRARY")
            set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
        endif()
        if(target MATCHES "^(gtest|gtest_main|gmock|gmock_main)$")
            target_compile_options(${target} PRIVATE ${BT_TEST_FLAGS})
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        set(test_sources)
        set(product_sources)
        set(helper_sources)
        foreach(source IN LISTS sources)
            # generated sources (a type library's identifiers) follow the rest
            if(NOT source MATCHES "\\.(c|cc|cpp|cxx)$" OR source MATCHES "^${CMAKE_BINARY_DIR}/")
                continue()
            endif()
            if(IS_ABSOLUTE "${source}")
                set(path "${source}")
            else()
                set(path "${dir}/${source}")
            endif()
            if(path MATCHES "/(tests|testing)/")
                list(APPEND test_sources "${path}")
            else()
                list(APPEND product_sources "${path}")
            endif()
            if(path MATCHES "/(tools|fuzz|bench)/")
                set(helper_sources ON)
            endif()
        endforeach()
        # a tool, fuzz target or benchmark warns without failing the build
        if(helper_sources)
            target_compile_options(${target} PRIVATE -Wno-error)
        endif()
        get_target_property(product_code ${target} BT_PRODUCT_CODE)
        if(product_code)
            list(APPEND product_sources ${test_sources})
            set(test_sources)
        endif()
        # a target of test sources alone takes the flags as a whole, and with them the tests'
        # precompiled header
        if(test_sources AND NOT product_sources)
            target_compile_options(${target} PRIVATE ${BT_TEST_FLAGS})
        elseif(test_sources)
            set_source_files_properties(${test_sources} DIRECTORY ${dir}
                PROPERTIES COMPILE_OPTIONS "${BT_TEST_FLAGS}")
        endif()
        get_target_property(kind ${target} BT_KIND)
        if(kind)
            continue()
        elseif(product_sources)
            bt_use_pch(${target} product ${sources})
        elseif(test_sources)
            bt_use_pch(${target} test ${sources})
        endif()
    endforeach()
endfunction()

function(bt_collect_targets out dir)
    get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        bt_collect_targets(more ${sub})
        list(APPEND here ${more})
    endforeach()
    set(${out} ${here} PARENT_SCOPE)
endfunction()

# bt_widl(name idl [NO_TYPELIB] [HEADER file]): compiles a type-library IDL with the
# configuration's widl into generated/name_h.h (or HEADER), name_i.c and name.tlb (none with
# NO_TYPELIB: an IDL of interfaces without a library block); sets name_WIDL_DIR to that
# folder. Wine's IDL folder (BT_WIDL_IDL_DIR) and its stdole2.tlb are found when the build is
# configured.
function(bt_widl name idl)
    cmake_parse_arguments(W "NO_TYPELIB" "HEADER" "" ${ARGN})
    if(NOT W_HEADER)
        set(W_HEADER ${name}_h.h)
    endif()
    if(BT_WIN64)
        set(widl x86_64-w64-mingw32-widl)
        set(arch --win64)
    else()
        set(widl i686-w64-mingw32-widl)
        set(arch --win32)
    endif()
    find_path(BT_WIDL_IDL_DIR oaidl.idl PATHS /usr/include/wine/wine/windows /usr/include/wine/windows
              NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE multiarch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    find_file(BT_WIDL_STDOLE stdole2.tlb
              PATHS /usr/lib/${multiarch}/wine/x86_64-windows /usr/lib/wine/x86_64-windows
                    /usr/lib/${multiarch}/wine/i386-windows /usr/lib/wine/i386-windows
              NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
    if(NOT BT_WIDL_IDL_DIR OR NOT BT_WIDL_STDOLE)
        message(FATAL_ERROR "widl needs Wine's IDL files and stdole2.tlb (package libwine-dev)")
    endif()
    get_filename_component(stdole_dir ${BT_WIDL_STDOLE} DIRECTORY)
    set(gen ${CMAKE_CURRENT_BINARY_DIR}/generated)
    set(args ${arch} -I${BT_WIDL_IDL_DIR} -L${stdole_dir})
    set(outputs ${gen}/${W_HEADER} ${gen}/${name}_i.c)
    set(typelib)
    if(NOT W_NO_TYPELIB)
        list(APPEND outputs ${gen}/${name}.tlb)
        set(typelib COMMAND ${widl} ${args} -t -o ${gen}/${name}.tlb ${idl})
    endif()
    add_custom_command(
        OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${gen}
        COMMAND ${widl} ${args} -h -o ${gen}/${W_HEADER} ${idl}
        COMMAND ${widl} ${args} -u -o ${gen}/${name}_i.c ${idl}
        ${typelib}
        DEPENDS ${idl}
        VERBATIM)
    set(${name}_WIDL_DIR ${gen} PARENT_SCOPE)
endfunction()

# bt_kernel_driver(name SOURCES ... [INCLUDES ...] [IMPORTS lib... ] [MODULES dll...]
#                  [PREINCLUDE header] [IMPORT_DEFS def...] [COMPILE_WIN32])
# A kernel driver image (name.sys) in win64: native subsystem, DriverEntry as its entry, the
# kernel layer's DDK back-end (KM_WDM) and no C++ runtime (no exceptions, RTTI or
# libstdc++). PREINCLUDE replaces the DDK shim included before every source; each of
# IMPORT_DEFS (a module's .def) becomes an import library made with dlltool. A ctest entry
# (name_image) checks the subsystem and that the imports come from ntoskrnl.exe, HAL.dll and
# the MODULES only. COMPILE_WIN32 compiles the sources in win32 as well (no image). Built,
# never loaded.
function(bt_kernel_driver name)
    cmake_parse_arguments(K "COMPILE_WIN32" "PREINCLUDE" "SOURCES;INCLUDES;IMPORTS;MODULES;IMPORT_DEFS" ${ARGN})
    if(NOT K_PREINCLUDE)
        set(K_PREINCLUDE ${CMAKE_SOURCE_DIR}/platform/kernel/include/kernel/ddk_shim.h)
    endif()
    set(flags -include ${K_PREINCLUDE}
        -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector -mno-stack-arg-probe
        -Wno-array-bounds)
    if(BT_WIN32 AND K_COMPILE_WIN32)
        add_library(${name}_win32 OBJECT ${K_SOURCES})
        set_target_properties(${name}_win32 PROPERTIES BT_KIND kernel)
        target_include_directories(${name}_win32 PRIVATE ${K_INCLUDES})
        target_include_directories(${name}_win32 SYSTEM PRIVATE /usr/${BT_TRIPLE}/include/ddk)
        target_compile_definitions(${name}_win32 PRIVATE KM_WDM)
        target_compile_options(${name}_win32 PRIVATE ${flags})
        return()
    endif()
    if(NOT BT_WIN64)
        return()
    endif()
    add_executable(${name} ${K_SOURCES})
    set_target_properties(${name} PROPERTIES BT_KIND kernel)
    set_target_properties(${name} PROPERTIES SUFFIX ".sys")
    target_include_directories(${name} PRIVATE ${K_INCLUDES})
    target_include_directories(${name} SYSTEM PRIVATE /usr/${BT_TRIPLE}/include/ddk)
    target_compile_definitions(${name} PRIVATE KM_WDM)
    target_compile_options(${name} PRIVATE ${flags})
    target_link_options(${name} PRIVATE -nostdlib -nostartfiles
        -Wl,--subsystem,native -Wl,--entry,DriverEntry -Wl,--image-base,0x140000000
        -Wl,--file-alignment,0x200 -Wl,--section-alignment,0x1000 -Wl,--dynamicbase -Wl,--nxcompat
        -Wl,--Xlink=/driver)
    foreach(def ${K_IMPORT_DEFS})
        get_filename_component(module ${def} NAME_WE)
        set(lib ${CMAKE_CURRENT_BINARY_DIR}/lib${module}_import.a)
        find_program(BT_DLLTOOL ${BT_TRIPLE}-dlltool REQUIRED)
        add_custom_command(OUTPUT ${lib}
            COMMAND ${BT_DLLTOOL} --input-def ${def} --output-lib ${lib}
            DEPENDS ${def} VERBATIM)
        add_custom_target(${name}_${module}_import DEPENDS ${lib})
        add_dependencies(${name} ${name}_${module}_import)
        target_link_libraries(${name} PRIVATE ${lib})
    endforeach()
    target_link_libraries(${name} PRIVATE ${K_IMPORTS} ntoskrnl hal)
    add_test(NAME ${name}_image
             COMMAND ${CMAKE_SOURCE_DIR}/scripts/check-driver.sh ${CMAKE_OBJDUMP} $<TARGET_FILE:${name}>
                     ntoskrnl.exe HAL.dll ${K_MODULES})
endfunction()
