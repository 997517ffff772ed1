# The music tests compare a fresh run of modmaker with the committed modules.
add_dependencies(test_music modmaker)
