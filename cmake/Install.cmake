# What `cmake --install` puts under the prefix, and what cpack packages (see
# cmake/Packaging.cmake):
#
#   bin/ktrq4-updater                         relative link to the updater
#   bin/ktrq4-upd, bin/ktrq4-udev-rules       the command-line tools
#   lib/ktrq4-updater/KTR-Q4UpdateProgram     the updater, in a folder of its own: it reads
#                                             2CH_MIXER_UP.upd beside its own file, so the
#                                             user puts the real package into this folder
#   lib/udev/rules.d/70-ktrq4-mixer.rules     access to the mixer's hidraw node for the
#                                             logged-in user, exactly what ktrq4-udev-rules prints
#   share/applications/ktrq4-updater.desktop  the desktop menu's entry (Exec=ktrq4-updater)
#
# Never installed: the sample package (made from test data, it must never reach a real
# mixer), the updater on the simulated mixer (a demonstration whose "update" writes
# nothing: in a menu it could be taken for the real one), ktrq4-warning-png, the tests
# and the benchmarks. The updater, its link and the desktop entry need KTRQ4_BUILD_GUI.
#
# Used two ways: included from the build, it adds the build step that writes the rule file
# and the install rules; run as a script (cmake -P) with TOOL and OUTPUT set, it is that
# build step: it runs ktrq4-udev-rules and writes what it prints to OUTPUT.

if(CMAKE_SCRIPT_MODE_FILE)
    execute_process(
        COMMAND ${TOOL}
        OUTPUT_FILE ${OUTPUT}.tmp
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        file(REMOVE ${OUTPUT}.tmp)
        message(FATAL_ERROR "${TOOL} failed (${result}): no udev rule file written")
    endif()
    file(RENAME ${OUTPUT}.tmp ${OUTPUT})
    return()
endif()

include(GNUInstallDirs)

# Both relative to the prefix. The program's folder is not the architecture's
# library folder (lib/x86_64-linux-gnu for /usr): it holds a program and the
# package beside it, no libraries. udev reads lib/udev/rules.d under /usr and
# /usr/local.
set(KTRQ4_INSTALL_PROGRAM_DIR lib/ktrq4-updater)
set(KTRQ4_INSTALL_UDEV_RULES_DIR lib/udev/rules.d)
set(KTRQ4_UDEV_RULES_NAME 70-ktrq4-mixer.rules)
set(KTRQ4_INSTALL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/ktrq4-updater)

set(install_staging ${CMAKE_BINARY_DIR}/install-staging)
file(MAKE_DIRECTORY ${install_staging})

# The rule file, made at build time by the tool that prints it, so that the
# installed file and `ktrq4-udev-rules` can never differ. Its name sorts before
# 73-seat-late.rules, which turns the uaccess tag into the user's access.
set(KTRQ4_UDEV_RULES_FILE ${install_staging}/${KTRQ4_UDEV_RULES_NAME})
add_custom_command(
    OUTPUT ${KTRQ4_UDEV_RULES_FILE}
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:ktrq4-udev-rules> -DOUTPUT=${KTRQ4_UDEV_RULES_FILE}
            -P ${CMAKE_CURRENT_LIST_FILE}
    DEPENDS ktrq4-udev-rules ${CMAKE_CURRENT_LIST_FILE}
    COMMENT "Writing the udev rule ${KTRQ4_UDEV_RULES_NAME}"
    VERBATIM)
add_custom_target(udev_rules_file ALL DEPENDS ${KTRQ4_UDEV_RULES_FILE})

install(TARGETS ktrq4-upd ktrq4-udev-rules RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${KTRQ4_UDEV_RULES_FILE} DESTINATION ${KTRQ4_INSTALL_UDEV_RULES_DIR})

# The documentation, laid out as in the source so that the README's links to
# docs/ work in the installed copy too: ktrq4-upd names the installed manual
# in its help and in its advice when the mixer is not recognized. The graphviz
# source of the picture stays in the source tree.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${KTRQ4_INSTALL_DOC_DIR})
file(GLOB ktrq4_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${ktrq4_doc_pages} ${PROJECT_SOURCE_DIR}/docs/architecture.svg ${PROJECT_SOURCE_DIR}/docs/ready-screen.png
        DESTINATION ${KTRQ4_INSTALL_DOC_DIR}/docs)

if(KTRQ4_BUILD_GUI)
    install(TARGETS KTR-Q4UpdateProgram RUNTIME DESTINATION ${KTRQ4_INSTALL_PROGRAM_DIR})

    # The link on the PATH, relative so that it points into the same tree under
    # any prefix, DESTDIR or unpacked archive. Made once here, and installed as
    # the link it is.
    file(RELATIVE_PATH link_target /${CMAKE_INSTALL_BINDIR} /${KTRQ4_INSTALL_PROGRAM_DIR}/KTR-Q4UpdateProgram)
    file(REMOVE ${install_staging}/ktrq4-updater)
    file(CREATE_LINK ${link_target} ${install_staging}/ktrq4-updater SYMBOLIC)
    install(FILES ${install_staging}/ktrq4-updater DESTINATION ${CMAKE_INSTALL_BINDIR})

    install(FILES ${PROJECT_SOURCE_DIR}/src/app/linux/ktrq4-updater.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
