# kestrune_python_test(SCRIPT [EACH_CLASS | EACH_TEST] TIMEOUT SECONDS
#                      [ENVIRONMENT VAR=VALUE...])
# Adds the Python test module SCRIPT.py of the current folder to CTest: as one
# test named SCRIPT, or with EACH_CLASS as one test per TestCase class
# (SCRIPT.Class), or with EACH_TEST as one per test (SCRIPT.Class.test_name),
# so that CTest runs a long module's parts side by side. A part in which
# something was skipped ends with status 77 (tests/support/kestrune_testing.py),
# which CTest shows as a skip.
function(kestrune_python_test script)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EACH_CLASS;EACH_TEST" "TIMEOUT" "ENVIRONMENT")
  set(file ${CMAKE_CURRENT_SOURCE_DIR}/${script}.py)
  set(parts "")
  set(names "")
  if(arg_EACH_CLASS OR arg_EACH_TEST)
    # The parts are read from the module, so a new class or test is a new
    # part at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(STRINGS ${file} lines
         REGEX "^class [A-Za-z0-9_]+\\(.*TestCase\\)|^    def test_[A-Za-z0-9_]+\\(")
    foreach(line IN LISTS lines)
      if(line MATCHES "^class ([A-Za-z0-9_]+)")
        set(class ${CMAKE_MATCH_1})
        if(arg_EACH_CLASS)
          list(APPEND parts ${class})
        endif()
      elseif(arg_EACH_TEST AND line MATCHES "def (test_[A-Za-z0-9_]+)")
        list(APPEND parts ${class}.${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(NOT parts)
      message(FATAL_ERROR "${file}: no TestCase class or test found")
    endif()
  endif()
  if(NOT parts)
    add_test(NAME ${script} COMMAND ${Python3_EXECUTABLE} ${file} -v)
    set(names ${script})
  endif()
  foreach(part IN LISTS parts)
    add_test(NAME ${script}.${part} COMMAND ${Python3_EXECUTABLE} ${file} -v ${part})
    list(APPEND names ${script}.${part})
  endforeach()
  set_tests_properties(${names} PROPERTIES
    ENVIRONMENT "${arg_ENVIRONMENT}"
    SKIP_RETURN_CODE 77
    TIMEOUT ${arg_TIMEOUT})
endfunction()
