# The two-process test runs two copies of pellor-invoke.
if(TARGET pellor-invoke)
  add_dependencies(lan_tests pellor-invoke)
endif()
