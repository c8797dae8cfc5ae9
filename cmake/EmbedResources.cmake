# Turns resource files into one generated C++ source file with a constant byte
# array per file, and one generated header with each file's size as a
# compile-time constant, named after the file (textEnglish.txt becomes
# textEnglish and textEnglishSize). The bytes are exactly the bytes of the
# file; no NUL is appended. Sizes known at compile time let the resource
# tables be constant-initialised: nothing fills them at run time.
#
# Used two ways: included from the build, ktrq4_embed_resources() adds a build
# step that regenerates both whenever a resource changes and compiles the
# source into an object library of that name (which the caller adds to a
# library with $<TARGET_OBJECTS:...>, and whose HEADER it lists among that
# library's sources); run as a script (cmake -P) with OUTPUT, HEADER and FILES
# set, it writes them.

function(ktrq4_embed_resources target)
    cmake_parse_arguments(ARG "" "OUTPUT;HEADER" "FILES" ${ARGN})
    # A list would be split into separate command arguments: pass it joined by "|".
    list(JOIN ARG_FILES "|" files_argument)
    add_custom_command(
        OUTPUT ${ARG_OUTPUT} ${ARG_HEADER}
        COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${ARG_OUTPUT}" "-DHEADER=${ARG_HEADER}" "-DFILES=${files_argument}"
                -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        DEPENDS ${ARG_FILES} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        COMMENT "Embedding resources into ${ARG_OUTPUT}"
        VERBATIM)
    add_library(${target} OBJECT ${ARG_OUTPUT})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OUTPUT AND HEADER)
    set(source "// Generated at build time from the files in src/resources. Do not edit.\n\n")
    string(APPEND source "// NOLINTBEGIN\n")
    set(sizes "// Generated at build time from the files in src/resources. Do not edit.\n")
    string(APPEND sizes "// The size of each compiled-in resource, in bytes.\n#pragma once\n\n")
    string(REPLACE "|" ";" FILES "${FILES}")
    foreach(file IN LISTS FILES)
        get_filename_component(name ${file} NAME_WE)
        file(READ ${file} hex HEX)
        string(LENGTH "${hex}" hexLength)
        math(EXPR size "${hexLength} / 2")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        # Twenty bytes a line keeps the generated file readable.
        string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){20})" "\\1\n    " bytes "${bytes}")
        string(APPEND source "extern const unsigned char ${name}[];\n")
        string(APPEND source "const unsigned char ${name}[] = {\n    ${bytes}\n};\n")
        string(APPEND source "\n")
        string(APPEND sizes "inline constexpr int ${name}Size = ${size};\n")
    endforeach()
    string(APPEND source "// NOLINTEND\n")
    foreach(pair "OUTPUT;source" "HEADER;sizes")
        list(GET pair 0 path)
        list(GET pair 1 text)
        file(WRITE ${${path}}.tmp "${${text}}")
        file(COPY_FILE ${${path}}.tmp ${${path}} ONLY_IF_DIFFERENT)
        file(REMOVE ${${path}}.tmp)
    endforeach()
endif()
