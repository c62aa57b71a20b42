# Read by ctest after the discovered tests: the tests that expect particular
# port numbers run alone, so no other test's processor holds those ports (and
# the planted-port test sees no other test's bind of its free port).
set_tests_properties(
  ServerLifecycle.InstancesTake9881ThenTheRangeInOrder
  ServerLifecycle.APortHeldByALiveRegistryEntryIsSkipped
  ServerLifecycle.ABusyPortIsSkippedByTheTestListen
  InstancesServed.APlantedEntrysPortIsNeverBoundByUs
  PROPERTIES RUN_SERIAL TRUE)
