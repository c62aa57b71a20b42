# cmake -DTTL=path/to/dsp.ttl -P FixLv2Turtle.cmake
#
# Mends two things in the LV2 description the framework (JUCE 7.0.5) writes;
# it runs after the framework has written the file, on every build.
#
# Scale points. Each choice parameter gets its own range (0 to 3 for four
# choices) as minimum, maximum and default, and the host talks to the
# plug-in in that range, but the labelled scale points are written at 0,
# 1/3, 2/3 and 1. A host's menu would then send 1/3 for the second choice,
# which the plug-in reads as the first. Each labelled point is put back on
# its step of the parameter's range: min, min+1, ...
#
# Author links. With no vendor web site or e-mail the framework writes empty
# links, "<>", which a Turtle reader resolves to the file itself, so hosts
# showed the description file as the author's e-mail and home page. They go.
#
# Turtle is full of ';', CMake's list separator, so the text is walked with
# string positions, never as a list.
if(NOT DEFINED TTL OR NOT EXISTS "${TTL}")
  message(FATAL_ERROR "FixLv2Turtle: no Turtle file at '${TTL}'")
endif()

# Returns the statement with its k-th "rdf:value x ;" written as min+k, when
# the statement's integer range has exactly one step per scale point.
function(fix_statement statement out_var)
  set(${out_var} "${statement}" PARENT_SCOPE)
  if(NOT statement MATCHES "lv2:scalePoint")
    return()
  endif()
  if(NOT statement MATCHES "lv2:minimum (-?[0-9]+)[ \t\n]*;")
    return()
  endif()
  set(minimum ${CMAKE_MATCH_1})
  if(NOT statement MATCHES "lv2:maximum (-?[0-9]+)[ \t\n]*;")
    return()
  endif()
  set(maximum ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "rdf:value " points "${statement}")
  list(LENGTH points count)
  math(EXPR span "${maximum} - ${minimum}")
  math(EXPR last "${count} - 1")
  if(NOT span EQUAL last)
    return()
  endif()

  set(rest "${statement}")
  set(result "")
  foreach(k RANGE ${last})
    string(FIND "${rest}" "rdf:value " at)
    string(SUBSTRING "${rest}" 0 ${at} head)
    string(SUBSTRING "${rest}" ${at} -1 rest)
    string(FIND "${rest}" " ;" end)
    math(EXPR end "${end} + 2")
    string(SUBSTRING "${rest}" ${end} -1 rest)
    math(EXPR value "${minimum} + ${k}")
    string(APPEND result "${head}rdf:value ${value} ;")
  endforeach()
  set(${out_var} "${result}${rest}" PARENT_SCOPE)
endfunction()

file(READ "${TTL}" text)
set(separator " .\n\n")
set(fixed "")
while(NOT text STREQUAL "")
  string(FIND "${text}" "${separator}" end)
  if(end EQUAL -1)
    set(statement "${text}")
    set(text "")
  else()
    math(EXPR end "${end} + 4")
    string(SUBSTRING "${text}" 0 ${end} statement)
    string(SUBSTRING "${text}" ${end} -1 text)
  endif()
  fix_statement("${statement}" statement)
  string(APPEND fixed "${statement}")
endwhile()
string(REGEX REPLACE "[ \t]*foaf:(homepage|mbox) <> ;\n" "" fixed "${fixed}")
file(WRITE "${TTL}" "${fixed}")
