# Read by ctest after the discovered tests: the tests that expect particular
# port numbers run alone, so no other test's processor holds those ports.
set_tests_properties(
  ServerLifecycle.InstancesTake9881ThenTheRangeInOrder
  ServerLifecycle.APortHeldByALiveRegistryEntryIsSkipped
  ServerLifecycle.ABusyPortIsSkippedByTheTestListen
  PROPERTIES RUN_SERIAL TRUE)
