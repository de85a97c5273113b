# vorlith_add_end_to_end_tests(<file.py>): registers every test method of the unittest classes in
# the file as its own ctest test, run against the editor hosts, the HTTPS server and the fixture.
# They share the display and its clipboard, so they take turns (RESOURCE_LOCK) and skip, with the
# reason in the output, where there is no display or no root for the private mount namespace.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(vorlith_add_end_to_end_tests python_file)
  get_filename_component(module "${python_file}" NAME_WE)
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}/${python_file}" DIRECTORY)
  file(STRINGS "${CMAKE_CURRENT_SOURCE_DIR}/${python_file}" lines REGEX "^class [A-Za-z0-9_]+\\(|^    def test_")
  set(class "")

  foreach(line IN LISTS lines)
    if(line MATCHES "^class ([A-Za-z0-9_]+)\\(")
      set(class "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^    def (test_[A-Za-z0-9_]+)" AND class)
      set(test "${CMAKE_MATCH_1}")
      set(name "${class}.${test}")
      add_test(NAME "${name}"
               COMMAND "${Python3_EXECUTABLE}" -m unittest -v "${module}.${class}.${test}"
               WORKING_DIRECTORY "${folder}")
      set_tests_properties("${name}" PROPERTIES
        ENVIRONMENT "PYTHONPATH=${PROJECT_SOURCE_DIR}/tests/support;PYTHONDONTWRITEBYTECODE=1;VORLITH_EDITOR_HOST=$<TARGET_FILE:vorlith_editor_host>;VORLITH_EDITOR_INPROCESS=$<TARGET_FILE:vorlith_editor_inprocess>"
        RESOURCE_LOCK vorlith_display
        SKIP_REGULAR_EXPRESSION "skipped '"
        TIMEOUT 300)
    endif()
  endforeach()

  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${python_file}")
endfunction()
