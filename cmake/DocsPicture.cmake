# The architecture picture of docs/architecture.md is made from its graphviz
# source, docs/architecture.dot, by dot. The build writes it to
# build/docs/architecture.svg (target docs_picture); the committed
# docs/architecture.svg, which the page shows, must be exactly that: the test
# docs.architecture-picture compares the two, and the target
# docs_picture_update copies the built picture over the committed one.
# A build machine without graphviz makes no picture; the test then fails and
# says what to install.
find_program(KTRQ4_DOT dot)

set(KTRQ4_DOCS_PICTURE_SOURCE ${PROJECT_SOURCE_DIR}/docs/architecture.dot)
set(KTRQ4_DOCS_PICTURE_COMMITTED ${PROJECT_SOURCE_DIR}/docs/architecture.svg)
set(KTRQ4_DOCS_PICTURE_BUILT ${PROJECT_BINARY_DIR}/docs/architecture.svg)

if(KTRQ4_DOT)
    add_custom_command(
        OUTPUT ${KTRQ4_DOCS_PICTURE_BUILT}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/docs
        COMMAND ${KTRQ4_DOT} -Tsvg ${KTRQ4_DOCS_PICTURE_SOURCE} -o ${KTRQ4_DOCS_PICTURE_BUILT}
        DEPENDS ${KTRQ4_DOCS_PICTURE_SOURCE}
        COMMENT "Drawing the architecture picture from docs/architecture.dot"
        VERBATIM)
    add_custom_target(docs_picture ALL DEPENDS ${KTRQ4_DOCS_PICTURE_BUILT})
    add_custom_target(docs_picture_update
        COMMAND ${CMAKE_COMMAND} -E copy ${KTRQ4_DOCS_PICTURE_BUILT} ${KTRQ4_DOCS_PICTURE_COMMITTED}
        DEPENDS ${KTRQ4_DOCS_PICTURE_BUILT}
        COMMENT "Writing docs/architecture.svg from docs/architecture.dot"
        VERBATIM)
else()
    message(STATUS "graphviz's dot not found: the architecture picture is not drawn (install graphviz)")
endif()
