# Turns resource files into one generated C++ source file: a constant byte
# array and a size constant per file, named after the file (textEnglish.txt
# becomes textEnglish and textEnglishSize). The bytes are exactly the bytes of
# the file; no NUL is appended.
#
# Used two ways: included from the build, ktrq4_embed_resources() adds a build
# step that regenerates the source whenever a resource changes and compiles it
# into an object library of that name (which the caller adds to a library with
# $<TARGET_OBJECTS:...>); run as a script (cmake -P) with OUTPUT and FILES set,
# it writes the source.

function(ktrq4_embed_resources target)
    cmake_parse_arguments(ARG "" "OUTPUT" "FILES" ${ARGN})
    # A list would be split into separate command arguments: pass it joined by "|".
    list(JOIN ARG_FILES "|" files_argument)
    add_custom_command(
        OUTPUT ${ARG_OUTPUT}
        COMMAND ${CMAKE_COMMAND} "-DOUTPUT=${ARG_OUTPUT}" "-DFILES=${files_argument}"
                -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        DEPENDS ${ARG_FILES} ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
        COMMENT "Embedding resources into ${ARG_OUTPUT}"
        VERBATIM)
    add_library(${target} OBJECT ${ARG_OUTPUT})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND OUTPUT)
    set(source "// Generated at build time from the files in src/resources. Do not edit.\n\n")
    string(APPEND source "// NOLINTBEGIN\n")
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
        string(APPEND source "extern const int ${name}Size;\n")
        string(APPEND source "const int ${name}Size = ${size};\n\n")
    endforeach()
    string(APPEND source "// NOLINTEND\n")
    file(WRITE ${OUTPUT}.tmp "${source}")
    file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
    file(REMOVE ${OUTPUT}.tmp)
endif()
