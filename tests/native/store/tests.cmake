# The store commands from a shell through pellor-invoke (one scripted session).
add_test(NAME store.invoke_smoke COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/invoke_smoke.sh $<TARGET_FILE:pellor-invoke>)
set_tests_properties(store.invoke_smoke PROPERTIES TIMEOUT 120)
add_dependencies(store_tests pellor-invoke)
