# Precompiled framework and test headers.
#
# Nearly every source of ours includes the framework's large module headers,
# and parsing them is a good part of each file's compile time, in every tree
# (Release, ASan, TSan) and on every clean CI run. The framework's own module
# sources are left out: each sets its own configuration macros before
# including its headers. So is the vector-kernel file, built with its own
# floating-point options. The DSP module's header stays out: its vector
# overloads of jmax/jmin make an explicit jmax<juce::int64> ill-formed.

set(VARNOLT_PCH_HEADERS
  <juce_audio_processors/juce_audio_processors.h>
  <juce_gui_extra/juce_gui_extra.h>)

function(varnolt_precompile_headers target)
  target_precompile_headers(${target} PRIVATE ${VARNOLT_PCH_HEADERS} ${ARGN})
endfunction()

# Call in every directory whose targets compile framework module sources.
function(varnolt_framework_sources_without_pch)
  file(GLOB module_sources "${JUCE_MODULES_DIR}/*/*.cpp" "${JUCE_MODULES_DIR}/*/*/*.cpp")
  set_source_files_properties(${module_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()
