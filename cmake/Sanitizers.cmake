# Sanitizer and fuzzer instrumentation for every target of a tree.
#
#   VARNOLT_SANITIZE  '', 'address,undefined' or 'thread'
#   VARNOLT_FUZZ      libFuzzer coverage, combined with the sanitizers so the
#                     unit suite and the fuzzers share one tree

if(VARNOLT_SANITIZE)
  add_compile_options(-fsanitize=${VARNOLT_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all -g)
  add_link_options(-fsanitize=${VARNOLT_SANITIZE})
endif()
if(VARNOLT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The framework's drawing, windowing, audio-device and file-format modules are
# the largest units of the build: under the sanitizers each one compiles for
# minutes. Our code, the framework's core, events, data structures, audio
# buffers and plug-in parameters/state (what the fuzzers and the concurrency
# test exercise) stay instrumented; these modules are built plainly, without
# debug information (a report names their functions all the same). The
# sanitizers' runtimes still watch every allocation and every lock they make,
# and a race or a bad access in our code that reaches them is still reported
# where it happens in our code. Call after the targets that compile them.
function(varnolt_plain_framework_modules)
  if(NOT (VARNOLT_SANITIZE OR VARNOLT_FUZZ))
    return()
  endif()
  foreach(module IN ITEMS juce_gui_basics juce_gui_extra juce_graphics juce_audio_devices
                          juce_audio_utils juce_audio_formats juce_dsp)
    set_source_files_properties("${JUCE_MODULES_DIR}/${module}/${module}.cpp"
      PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all;-g0")
  endforeach()
endfunction()
