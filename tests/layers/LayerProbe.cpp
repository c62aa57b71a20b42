// Compiled with one layer's include path by the layers.* tests: includes the
// header the test names, and nothing else.
#include VARNOLT_PROBE_HEADER
