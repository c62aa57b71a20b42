# A separate build of JUCE with VST3 hosting switched on. Anything that loads
# the built bundle links this instead of the plug-in's shared code: a plug-in
# and a VST3 host in one binary would carry two copies of the SDK glue.
add_library(varnolt_host STATIC
  tools/host/BundleHost.cpp
  tools/host/BundleCheck.cpp
  tools/host/CheckSupport.cpp
  tools/host/AudioChecks.cpp
  tools/host/ParameterChecks.cpp
  tools/host/InstanceChecks.cpp
  tools/host/ListeningSockets.cpp)
target_include_directories(varnolt_host PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/host)
target_link_libraries(varnolt_host
  PRIVATE
    juce::juce_audio_processors
    juce::juce_gui_basics
  PUBLIC
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    juce::juce_recommended_config_flags)
target_compile_definitions(varnolt_host PUBLIC
  JUCE_PLUGINHOST_VST3=1
  JUCE_PLUGINHOST_LADSPA=0
  JUCE_PLUGINHOST_LV2=0
  JUCE_WEB_BROWSER=0
  JUCE_USE_CURL=0
  JUCE_STANDALONE_APPLICATION=1
  JUCE_MODAL_LOOPS_PERMITTED=1)
set_target_properties(varnolt_host PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(varnolt_host INTERFACE $<TARGET_PROPERTY:varnolt_host,INCLUDE_DIRECTORIES>)
target_compile_definitions(varnolt_host INTERFACE $<TARGET_PROPERTY:varnolt_host,COMPILE_DEFINITIONS>)
