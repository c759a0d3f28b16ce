# The shipped profiles (data/sites) against pages saved from the demo site,
# offline; and the saved pages against what the demo site serves now.
add_executable(quillmoss_shipped_profiles_test ${CMAKE_CURRENT_LIST_DIR}/shipped_profiles_test.cpp)
target_link_libraries(quillmoss_shipped_profiles_test PRIVATE
  quillmoss_sites quillmoss_text quillmoss_http quillmoss_demo_site httplib::httplib GTest::gtest_main)
target_compile_definitions(quillmoss_shipped_profiles_test PRIVATE
  QUILLMOSS_SHIPPED_SITES_DIR="${PROJECT_SOURCE_DIR}/data/sites"
  QUILLMOSS_SAVED_PAGES_DIR="${CMAKE_CURRENT_LIST_DIR}/saved")
gtest_discover_tests(quillmoss_shipped_profiles_test DISCOVERY_TIMEOUT 60)
