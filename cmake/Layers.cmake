# One library per layer of the meter, each seeing only the framework modules
# it needs, so the direction of the dependencies is checked by the compiler:
#
#   engines    audio-thread DSP        core, audio basics, audio formats, DSP
#   remote     the server's pure parts  core
#   text       strict text readers     none: plain C++
#   report     the session report       + events, graphics (pictures, never
#                                        a component or the processor)
#   processor  the plug-in's processor  + events, data, audio processors (whose
#                                        header brings the GUI modules with it)
#   editor     the editor window        + graphics, GUI, DSP
#
# The framework's module directory holds every module side by side, so a
# layer is given a directory of its own with links to just its modules: an
# engine that includes a GUI header (or a processor header, which pulls the
# GUI in) fails to compile with "No such file or directory".
#
# The plug-in's layers are object libraries: their objects go into the
# shared-code archive next to the framework's, so the plug-in, the tools and
# the tests link exactly the objects that ship, and no archive needs a symbol
# from an archive that came before it on the link line. They are compiled
# with the shared-code target's own definitions, as they were when they were
# its sources.

set(VARNOLT_FRAMEWORK_DEFINITIONS "$<TARGET_PROPERTY:Varnolt,COMPILE_DEFINITIONS>")

# varnolt_layer(name OBJECT|STATIC MODULES m... [PCH header...] SOURCES src...)
function(varnolt_layer name kind)
  cmake_parse_arguments(arg "" "" "MODULES;PCH;SOURCES" ${ARGN})
  add_library(${name} ${kind} ${arg_SOURCES})
  varnolt_layer_settings(${name} MODULES ${arg_MODULES})
  if(arg_PCH)
    target_precompile_headers(${name} PRIVATE ${arg_PCH})
  endif()
endfunction()

# Include path, definitions and flags of a layer that sees only MODULES.
function(varnolt_layer_settings name)
  cmake_parse_arguments(arg "" "" "MODULES" ${ARGN})
  set(headers ${CMAKE_BINARY_DIR}/framework-headers/${name})
  file(MAKE_DIRECTORY ${headers})
  foreach(module IN LISTS arg_MODULES)
    if(NOT EXISTS ${headers}/${module})
      file(CREATE_LINK ${JUCE_MODULES_DIR}/${module} ${headers}/${module} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_include_directories(${name} PRIVATE ${headers})
  target_compile_definitions(${name} PRIVATE ${VARNOLT_FRAMEWORK_DEFINITIONS})
  target_link_libraries(${name} PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
  set_target_properties(${name} PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
endfunction()

set(VARNOLT_CORE_MODULES juce_core)
set(VARNOLT_ENGINE_MODULES juce_core juce_audio_basics juce_audio_formats juce_dsp)
set(VARNOLT_REPORT_MODULES juce_core juce_events juce_graphics)
set(VARNOLT_PROCESSOR_MODULES juce_core juce_events juce_data_structures juce_audio_basics
    juce_audio_processors juce_graphics juce_gui_basics juce_gui_extra)
set(VARNOLT_EDITOR_MODULES ${VARNOLT_PROCESSOR_MODULES} juce_audio_formats juce_dsp)

# A probe compiles tests/layers/LayerProbe.cpp, which includes HEADER, with
# the include path and definitions of a layer that sees MODULES. With
# MISSING, the probe must fail, and passes only when the compiler names that
# header as not found (a probe broken in any other way fails); without, it
# must compile, which shows the failing probes fail for their header alone.
function(varnolt_layer_probe name)
  cmake_parse_arguments(arg "" "HEADER;MISSING" "MODULES" ${ARGN})
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/tests/layers/LayerProbe.cpp)
  varnolt_layer_settings(${name} MODULES ${arg_MODULES})
  target_compile_definitions(${name} PRIVATE "VARNOLT_PROBE_HEADER=<${arg_HEADER}>")
  add_test(NAME layers.${name} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${name})
  # Two builds in one tree at once would race over its make files.
  set_tests_properties(layers.${name} PROPERTIES LABELS unit RESOURCE_LOCK build-tree)
  if(arg_MISSING)
    set_tests_properties(layers.${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${arg_MISSING}: No such file|'${arg_MISSING}' file not found")
  endif()
endfunction()
