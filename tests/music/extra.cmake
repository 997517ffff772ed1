# The music tests compare a fresh run of modmaker with the committed modules,
# and write modules of their own with its module writer.
add_dependencies(${test_target} modmaker)
target_link_libraries(${test_target} PRIVATE oxl_modmaker)
