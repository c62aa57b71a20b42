# The plug-in in every format from one shared-code target ("Varnolt"), which
# the VST3 and LV2 bundles, the standalone program, the command-line tool, the
# tests and the benchmarks all link.

# The LV2 identity. Hosts store it in their sessions, so it never changes.
set(VARNOLT_LV2_URI "https://qvr.audio/plugins/varnolt")

juce_add_plugin(Varnolt
  PRODUCT_NAME "Varnolt"
  PLUGIN_NAME "Varnolt"
  COMPANY_NAME "QVR"
  COMPANY_WEBSITE ""
  COMPANY_EMAIL ""
  VERSION ${PROJECT_VERSION}
  PLUGIN_MANUFACTURER_CODE QVRk
  PLUGIN_CODE Zwqn
  FORMATS VST3 LV2 Standalone
  VST3_CATEGORIES Fx
  LV2URI ${VARNOLT_LV2_URI}
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE)

# JUCE writes the URI into a header that its settings check reads too late:
# by then the URI has been defined as the plug-in's bare name, and the
# manifest would name the plug-in <Varnolt>, a relative URI no host accepts.
# Defined on the target, it is in place before either header.
target_compile_definitions(Varnolt PUBLIC
  JucePlugin_LV2URI="${VARNOLT_LV2_URI}"
  # The standalone program meters JACK as well as ALSA; JUCE loads libjack at
  # run time, so nothing links against it.
  JUCE_JACK=1)

# Every artefact lands at a fixed place in build/bin: Varnolt.vst3,
# Varnolt.lv2 and varnolt-standalone. The standalone program is renamed so it
# never collides with the `varnolt` tool on a case-insensitive file system.
function(varnolt_publish_artefact format destination)
  add_custom_command(TARGET Varnolt_${format} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNOLT_OUT}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${VARNOLT_OUT}/${destination}
    COMMAND ${CMAKE_COMMAND} -E copy_directory
            "$<GENEX_EVAL:$<TARGET_PROPERTY:Varnolt_${format},JUCE_PLUGIN_ARTEFACT_FILE>>"
            ${VARNOLT_OUT}/${destination}
    VERBATIM)
endfunction()
# Runs after the framework's own step that writes the LV2 Turtle files.
add_custom_command(TARGET Varnolt_LV2 POST_BUILD
  COMMAND ${CMAKE_COMMAND}
          -DTTL=$<GENEX_EVAL:$<TARGET_PROPERTY:Varnolt_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>/dsp.ttl
          -P ${CMAKE_CURRENT_LIST_DIR}/FixLv2Turtle.cmake
  VERBATIM)

varnolt_publish_artefact(VST3 Varnolt.vst3)
varnolt_publish_artefact(LV2 Varnolt.lv2)
add_custom_command(TARGET Varnolt_Standalone POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VARNOLT_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Varnolt_Standalone> ${VARNOLT_OUT}/varnolt-standalone
  VERBATIM)
