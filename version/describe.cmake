# Writes OUTPUT from INPUT with TRELVANE_VERSION_TEXT: VERSION, followed by the output of
# git describe --always --dirty in parentheses when SOURCE_DIR is a git clone.
set(TRELVANE_VERSION_TEXT "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" describe --always --dirty
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE described
                  OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed
                  ERROR_QUIET)
  if(NOT failed AND described)
    set(TRELVANE_VERSION_TEXT "${VERSION} (${described})")
  endif()
endif()
configure_file("${INPUT}" "${OUTPUT}" @ONLY)
