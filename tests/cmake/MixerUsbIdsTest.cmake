# Checks cmake/MixerUsbIds.cmake without configuring the project: runs it as a
# script for several KTRQ4_MIXER_USB_IDS values, compares the header it writes
# with the rows expected, compiles the USB id table with that header and a
# small probe and compares what the probe prints; and checks that values that
# are not sound stop it with a message naming the entry and write no header.
#
#   cmake -DSOURCE_DIR=<project> -DWORK_DIR=<scratch folder> -DCXX=<C++ compiler>
#         -P tests/cmake/MixerUsbIdsTest.cmake

cmake_minimum_required(VERSION 3.22)

foreach(required SOURCE_DIR WORK_DIR CXX)
    if(NOT DEFINED ${required})
        message(FATAL_ERROR "MixerUsbIdsTest.cmake needs -D${required}=...")
    endif()
endforeach()

set(module ${SOURCE_DIR}/cmake/MixerUsbIds.cmake)
set(header ${WORK_DIR}/generated/device/MixerUsbIds.h)

# Reports a failed check and goes on with the others; the run fails at the end.
function(fail text)
    message(SEND_ERROR "${text}")
    set_property(GLOBAL APPEND PROPERTY failed_checks x)
endfunction()

# Runs the module on ids; sets rc and err (stderr with whitespace runs joined
# into one space, as CMake wraps its messages) in the caller.
function(run_module ids)
    file(REMOVE ${header})
    execute_process(
        COMMAND ${CMAKE_COMMAND} "-DKTRQ4_MIXER_USB_IDS=${ids}" "-DHEADER=${header}" -P ${module}
        RESULT_VARIABLE result
        ERROR_VARIABLE error)
    string(REGEX REPLACE "[ \t\r\n]+" " " error "${error}")
    set(rc ${result} PARENT_SCOPE)
    set(err "${error}" PARENT_SCOPE)
endfunction()

# ids are accepted; the header holds exactly these MIXER_ID rows, and the table
# built from it makes the probe print exactly probe_output.
function(expect_table ids rows probe_output)
    run_module("${ids}")
    if(NOT rc EQUAL 0 OR NOT EXISTS ${header})
        fail("\"${ids}\" was refused (${rc}): ${err}")
        return()
    endif()

    # The rows of the list macro (the comment above it names MIXER_ID too, but
    # with no number).
    file(READ ${header} content)
    string(REGEX MATCHALL "MIXER_ID \\(0x[^)]*\\)" written "${content}")
    string(STRIP "${rows}" rows)
    string(REPLACE "\n" ";" rows "${rows}")
    if(NOT written STREQUAL rows)
        fail("\"${ids}\": header rows\n  ${written}\nexpected\n  ${rows}")
    endif()

    set(probe ${WORK_DIR}/probe)
    execute_process(
        COMMAND ${CXX} -std=c++17 -I${SOURCE_DIR}/src -I${WORK_DIR}/generated
                ${SOURCE_DIR}/src/device/bus/usb/UsbDeviceTable.cpp
                ${SOURCE_DIR}/tests/cmake/MixerUsbIdsProbe.cpp -o ${probe}
        RESULT_VARIABLE compiled
        ERROR_VARIABLE compile_errors)
    if(NOT compiled EQUAL 0)
        fail("\"${ids}\": the table does not compile with its header:\n${compile_errors}")
        return()
    endif()

    execute_process(COMMAND ${probe} RESULT_VARIABLE ran OUTPUT_VARIABLE printed)
    string(STRIP "${probe_output}" probe_output)
    string(STRIP "${printed}" printed)
    if(NOT ran EQUAL 0 OR NOT printed STREQUAL probe_output)
        fail("\"${ids}\": the probe printed (status ${ran})\n${printed}\nexpected\n${probe_output}")
    endif()
endfunction()

# ids are refused with a message that holds fragment, and no header is written.
function(expect_refused ids fragment)
    run_module("${ids}")
    if(rc EQUAL 0)
        fail("\"${ids}\" was accepted")
    else()
        string(FIND "${err}" "${fragment}" at)
        if(at EQUAL -1)
            fail("\"${ids}\": the message does not say '${fragment}':\n${err}")
        endif()
    endif()
    if(EXISTS ${header})
        fail("\"${ids}\": a header was written although the ids were refused")
    endif()
endfunction()

# Two ids of a real build: no placeholder anywhere, no notice, upper-case hex
# written in lower case.
expect_table("abcd:0001;ABCD:0002"
    [[
MIXER_ID (0xabcd, 0x0001, false)
MIXER_ID (0xabcd, 0x0002, false)
]]
    [[
entry abcd:0001 type 14 lookup 14 placeholder 0 name KTR-Q4 (update mode)
entry abcd:0002 type 14 lookup 14 placeholder 0 name KTR-Q4 (update mode)
placeholders 0
ids abcd:0001 abcd:0002
notice []
# USB HID devices of the KTR-Q4 updater: access for the logged-in user.
# KTR-Q4 (update mode)
SUBSYSTEM=="hidraw", ATTRS{idVendor}=="abcd", ATTRS{idProduct}=="0001", TAG+="uaccess"
# KTR-Q4 (update mode)
SUBSYSTEM=="hidraw", ATTRS{idVendor}=="abcd", ATTRS{idProduct}=="0002", TAG+="uaccess"
]])

# The default value.
expect_table("1209:0001"
    [[
MIXER_ID (0x1209, 0x0001, true)
]]
    [[
entry 1209:0001 type 14 lookup 14 placeholder 1 name KTR-Q4 (update mode)
placeholders 1
ids 1209:0001
notice [this build looks for the placeholder USB ids 1209:0001, not the KTR-Q4's own; rebuild with -DKTRQ4_MIXER_USB_IDS=VVVV:PPPP]
# USB HID devices of the KTR-Q4 updater: access for the logged-in user.
# KTR-Q4 (update mode) (PLACEHOLDER ids, not the device's real ones)
SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1209", ATTRS{idProduct}=="0001", TAG+="uaccess"
]])

# A real pair beside the placeholder: only the placeholder's entry is marked,
# and the build as a whole still counts as a placeholder build. Other pid.codes
# products are not the placeholder.
expect_table("1234:5678;1209:0002;1209:0001"
    [[
MIXER_ID (0x1234, 0x5678, false)
MIXER_ID (0x1209, 0x0002, false)
MIXER_ID (0x1209, 0x0001, true)
]]
    [[
entry 1234:5678 type 14 lookup 14 placeholder 0 name KTR-Q4 (update mode)
entry 1209:0002 type 14 lookup 14 placeholder 0 name KTR-Q4 (update mode)
entry 1209:0001 type 14 lookup 14 placeholder 1 name KTR-Q4 (update mode)
placeholders 1
ids 1234:5678 1209:0002 1209:0001
notice [this build looks for the placeholder USB ids 1209:0001, not the KTR-Q4's own; rebuild with -DKTRQ4_MIXER_USB_IDS=VVVV:PPPP]
# USB HID devices of the KTR-Q4 updater: access for the logged-in user.
# KTR-Q4 (update mode)
SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1234", ATTRS{idProduct}=="5678", TAG+="uaccess"
# KTR-Q4 (update mode)
SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1209", ATTRS{idProduct}=="0002", TAG+="uaccess"
# KTR-Q4 (update mode) (PLACEHOLDER ids, not the device's real ones)
SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1209", ATTRS{idProduct}=="0001", TAG+="uaccess"
]])

expect_refused("1209" [[entry "1209" is not VVVV:PPPP]])
expect_refused("1209:001" [[entry "1209:001" is not VVVV:PPPP]])
expect_refused("12090:0001" [[entry "12090:0001" is not VVVV:PPPP]])
expect_refused("1209:00011" [[entry "1209:00011" is not VVVV:PPPP]])
expect_refused("xyz1:0001" [[entry "xyz1:0001" is not VVVV:PPPP]])
expect_refused("1209-0001" [[entry "1209-0001" is not VVVV:PPPP]])
expect_refused(" 1209:0001" [[entry " 1209:0001" is not VVVV:PPPP]])
expect_refused("1209:0001;" [[entry "" is not VVVV:PPPP]])
expect_refused("abcd:0001;1234:5678;abcd:0001" [[entry "abcd:0001" is listed twice]])
expect_refused("abcd:0001;ABCD:0001" [[entry "ABCD:0001" is listed twice]])
expect_refused("0000:0001" [[entry "0000:0001" has vendor id 0000]])
expect_refused("1234:5678;0000:5678" [[entry "0000:5678" has vendor id 0000]])
expect_refused("" [[KTRQ4_MIXER_USB_IDS is empty]])

get_property(failed GLOBAL PROPERTY failed_checks)
list(LENGTH failed failures)
if(failures GREATER 0)
    message(FATAL_ERROR "${failures} check(s) of cmake/MixerUsbIds.cmake failed")
endif()
message(STATUS "cmake/MixerUsbIds.cmake: every check passed")
