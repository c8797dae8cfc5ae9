# JUCE 7 from Debian's juce-modules-source, compiled once into two static
# libraries: juce_base (core + events: strings, files, threads, message loop)
# for code that needs no display, and juce_gui (graphics, data structures,
# gui basics) on top of it.

set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE PATH "Folder that holds the JUCE modules")
if(NOT EXISTS ${JUCE_MODULES_DIR}/juce_core/juce_core.cpp)
    message(FATAL_ERROR "JUCE modules not found in ${JUCE_MODULES_DIR} (apt-get install juce-modules-source)")
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# MinGW builds link zlib statically (CompilerOptions.cmake: -static), which
# needs its static library found, not its import library.
if(MINGW)
    set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
if(KTRQ4_BUILD_GUI)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    # Windows draws text with its own font system; elsewhere JUCE uses FreeType.
    if(NOT WIN32)
        pkg_check_modules(FREETYPE2 REQUIRED IMPORTED_TARGET freetype2)
    endif()
endif()

function(ktrq4_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES" ${ARGN})
    set(sources)
    foreach(module IN LISTS ARG_MODULES)
        list(APPEND sources ${JUCE_MODULES_DIR}/${module}/${module}.cpp)
    endforeach()
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} SYSTEM PUBLIC ${JUCE_MODULES_DIR})
    target_compile_definitions(${name} PUBLIC
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        $<IF:$<CONFIG:Debug>,DEBUG=1,NDEBUG=1>)
    if(MINGW)
        # JUCE has no DirectWrite code for MinGW and draws with GDI there.
        target_compile_definitions(${name} PUBLIC JUCE_USE_DIRECTWRITE=0)
    endif()
    foreach(module IN LISTS ARG_MODULES)
        target_compile_definitions(${name} PUBLIC JUCE_MODULE_AVAILABLE_${module}=1)
    endforeach()
    # JUCE's own sources are not ours to warn about.
    target_compile_options(${name} PRIVATE -w)
endfunction()

ktrq4_juce_library(juce_base MODULES juce_core juce_events)
if(WIN32)
    # What MSVC would take from JUCE's #pragma comment (lib) lines, which
    # MinGW ignores.
    target_link_libraries(juce_base PUBLIC ZLIB::ZLIB Threads::Threads
        kernel32 user32 advapi32 shell32 ole32 oleaut32 uuid ws2_32 wininet version shlwapi winmm)
else()
    target_link_libraries(juce_base PUBLIC ZLIB::ZLIB Threads::Threads ${CMAKE_DL_LIBS} rt)
endif()

# The GUI half is left out of builds that only need the display-free code
# (the sanitizer passes over the core tests).
if(KTRQ4_BUILD_GUI)
    # juce_gui_basics.cpp is by far the longest unit: list it first so that a
    # parallel build starts it early.
    ktrq4_juce_library(juce_gui MODULES juce_gui_basics juce_graphics juce_data_structures)
    if(WIN32)
        target_link_libraries(juce_gui PUBLIC juce_base PNG::PNG JPEG::JPEG
            gdi32 comdlg32 comctl32 imm32 vfw32 dxgi rpcrt4)
    else()
        target_link_libraries(juce_gui PUBLIC juce_base PNG::PNG JPEG::JPEG PkgConfig::FREETYPE2)
    endif()
endif()
